// Keyed cancels. A news server that requires authentication withdraws an
// article carrying a Cancel-Lock only for a cancel whose Cancel-Key opens it.
// For the target's Message-ID <mid> (angle brackets kept), a secret S and a
// user id U, the key is HMAC-H(S, U followed by <mid>) in base64, sent as
// "H:key"; the lock the poster's server wrote is "H:" and base64(H(key)).
// libcanlock makes and checks them. The site's secrets live in a file named by
// the NETWORK.DEF entry "file tavorin.CancelSecret <path>", one secret per
// line, each used as its bytes; "define tavorin.CancelUser <id>" gives U
// (no entry: empty, as for a server's admin locks and a newsreader's own;
// "*": the operator's login name, as for a server's per-user locks; any other
// value: that name). Secrets are held only in one buffer that is wiped as soon
// as the keys are made; they are never printed or handed on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/site_definition.h"

// The file is read up to this many bytes; a longer one is refused.
inline constexpr std::size_t kCancelSecretFileLimit = 64 * 1024;

// The secrets of the file's bytes: every line (its LF, and a CR before it,
// not part of it), empty lines left out. The views point into `bytes`.
std::vector<std::string_view> CancelSecretLines(std::string_view bytes);

// The c-key elements for each secret, sha1 then sha256 ("sha1:...",
// "sha256:..."). False when libcanlock makes none for a secret.
bool MakeCancelKeys(const std::vector<std::string_view>& secrets, std::string_view user_id,
                    std::string_view message_id, std::vector<std::string>* keys);

// The Cancel-Key header: "Cancel-Key: " and the first secret's two elements,
// then a continuation line (a space first) with each further secret's two.
std::vector<std::string> CancelKeyHeaderLines(const std::vector<std::string>& keys);

// The c-lock elements of a Cancel-Lock value (its folds joined): the words
// between white space, comments in parentheses (nested, with "\" escapes)
// left out.
std::vector<std::string> CancelLockElements(std::string_view value);

// Whether one of the keys opens one of the locks. An element of a scheme
// libcanlock does not know, or not of the form scheme ":" base64, opens
// nothing and is opened by nothing.
bool AnyKeyOpensALock(const std::vector<std::string>& keys, const std::vector<std::string>& locks);

// What the site's setting gives a cancel of `message_id` by the operator
// `login`: no setting, the keys, or the one line (after the program name)
// that says why the secret file cannot be used.
struct CancelKeySetup {
  bool configured = false;
  std::vector<std::string> keys;
  std::string refusal;  // empty unless the setting is present and unusable
};
CancelKeySetup CancelKeysFromSite(const SiteSettings& site, std::string_view login, std::string_view message_id);
