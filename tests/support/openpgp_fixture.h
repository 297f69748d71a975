// Test support: a throw-away GnuPG home holding one signing key made by gpg
// itself, and INN's own pgpverify pointed at a keyring and configuration of
// its own, so no test reads or writes ~/.gnupg or /etc/news.
#pragma once

#include <map>
#include <string>

#include "support/tool_runner.h"

// A temporary GNUPGHOME with one RSA key (pgpverify's gpg1 checks RSA, not
// newer key types) under `user_id`, protected by `passphrase` when it is not
// empty. The destructor stops the gpg-agent started for it, by gpgconf --kill
// all with that GNUPGHOME, and removes the directory.
class ThrowAwayKey {
 public:
  // Empty when gpg and gpgconf are installed; otherwise why a test cannot run.
  static std::string Missing();

  explicit ThrowAwayKey(const std::string& user_id, const std::string& passphrase = "");
  ~ThrowAwayKey();
  ThrowAwayKey(const ThrowAwayKey&) = delete;
  ThrowAwayKey& operator=(const ThrowAwayKey&) = delete;

  const std::string& home() const { return home_; }
  const std::string& fingerprint() const { return fingerprint_; }
  std::string PublicKey() const;  // gpg --export, binary
  // Runs gpg (or gpgconf) in this home.
  ToolResult Gpg(std::vector<std::string> args, const std::string& input = "",
                 const std::string& program = "/usr/bin/gpg") const;
  // GNUPGHOME and a HOME of its own, for a child that signs.
  std::map<std::string, std::string> Env() const;
  // Makes gpg-agent ask for passphrases through a stand-in for the operator's
  // pinentry that answers `answer`, or through one that fails when `answer`
  // is null.
  void AnswerPinentryWith(const char* answer) const;

 private:
  std::string home_;
  std::string fingerprint_;
};

// INN's pgpverify with an inn.conf and a keyring (<etc>/pgp/pubring.gpg) in a
// temporary directory, and a GNUPGHOME there for the gpg it runs.
class PgpVerifier {
 public:
  // Empty when pgpverify and the gpg1 it runs are installed; otherwise why not.
  static std::string Missing();

  explicit PgpVerifier(const std::string& public_key);
  ~PgpVerifier();
  PgpVerifier(const PgpVerifier&) = delete;
  PgpVerifier& operator=(const PgpVerifier&) = delete;

  // pgpverify < article: prints the signer and exits 0 for a good signature.
  ToolResult Verify(const std::string& article) const;

 private:
  std::string dir_;
};

// The article inside a queued news-by-mail message: the lines after the mail
// header with their N prefixes removed, CR LF kept.
std::string ArticleFromQueued(const std::string& queued);
