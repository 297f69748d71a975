// Detached OpenPGP signatures made by GnuPG through GPGME. The library is
// loaded when the first signature is asked for, so a run that signs nothing
// never pays for it. The key comes from GnuPG's keyring (GNUPGHOME, else
// ~/.gnupg); a passphrase, if the key has one, is asked by gpg-agent through
// its pinentry and never passes through this process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Gives the next bytes of the text to sign, at most `size`; 0 at its end.
using SignedTextSource = std::function<std::size_t(char* buffer, std::size_t size)>;

struct DetachedSignature {
  bool made = false;
  std::string bytes;  // the binary signature packet
  std::string cause;  // when none was made: why, in one line (ASCII)
  // The key's algorithm: RSA, which every server's gpg can check, or
  // another (its OpenPGP number), which an older gpg cannot.
  bool rsa_key = false;
  std::string key_algorithm;
};

struct SignatureCheck {
  bool good = false;
  std::string cause;  // when not good: why, in one line (ASCII)
};

// Checks a binary detached signature over the text from `source` with the
// public keys of GnuPG's keyring, as a server checks it with the signer's
// public key. The text is streamed: it is never held whole.
SignatureCheck VerifyDetached(const SignedTextSource& source, std::string_view signature);

// Signs the text from `source` with the one usable secret key that `signer`
// (a user id, e-mail address or fingerprint, as gpg -u takes it) names. The
// text is streamed: it is never held whole.
DetachedSignature SignDetached(std::string_view signer, const SignedTextSource& source);
