/*
 * Derives Cancel-Key elements from the site's secret file and tests such elements against an
 * article's locks. CancelKeysFromSite reads the file into one buffer, CancelSecretLines cuts it
 * into views without copying, and MakeCancelKeys turns each view into two keys, so the views must
 * be used up before the buffer goes. CancelKeyHeaderLines depends on that pairing when it folds
 * the keys. On the checking side CancelLockElements splits a header value into words, and
 * AnyKeyOpensALock filters them before libcanlock sees them.
 */
#include "compose/cancel_key.h"
#include "dos/dos_files.h"

// The library's header declares C functions without saying so.
extern "C" {
#include <libcanlock-3/canlock.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/site_definition.h"
#include "dos/dos_path.h"
#include "os/secret_file.h"

namespace {

constexpr char kLoginUserId[] = "*";

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAlphaOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// scheme ":" base64: a scheme of letters, digits and "-", then base64 text.
// libcanlock is handed nothing else: it reads past the end of an element
// that has no scheme.
bool IsWellFormedElement(std::string_view element) {
  const std::size_t colon = element.find(':');
  // Refuses "abc" (no colon), ":abc" (no scheme) and "sha1:" (nothing after the colon), so both
  // loops below have at least one character to judge.
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == element.size()) return false;
  for (char c : element.substr(0, colon)) {
    if (!IsAlphaOrDigit(c) && c != '-') return false;
  }
  for (char c : element.substr(colon + 1)) {
    if (!IsAlphaOrDigit(c) && c != '+' && c != '/' && c != '=') return false;
  }
  return true;
}

// One key as libcanlock makes it, or empty.
std::string KeyElement(cl_hash_version hash, std::string_view secret, const std::string& data) {
  char* made = cl_get_key(hash, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (made == nullptr) return {};
  std::string key(made);
  std::free(made);
  return key;
}

// The buffer the secret file is read into, wiped when it goes.
struct SecretBuffer {
  std::unique_ptr<unsigned char[]> bytes{new unsigned char[kCancelSecretFileLimit]};
  // Wipes the full limit, because the length read is not kept here. The array still exists at this
  // point: members are destroyed after the destructor's body.
  ~SecretBuffer() { cl_clear_secret(bytes.get(), kCancelSecretFileLimit, kCancelSecretFileLimit); }
};

std::string Octal(unsigned mode) {
  std::string digits;
  // Takes three bits at a time from bit 11 down: 0644 gives "0", "6", "4", "4". Bits above the
  // twelve lowest, such as the file type, drop out.
  for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

std::string FileRefusal(const std::string& host_path, const SecretFileResult& read) {
  const std::string opening = ": the cancel secret " + host_path;
  switch (read.outcome) {
    case SecretFileOutcome::kRead: break;
    case SecretFileOutcome::kCannotOpen:
    case SecretFileOutcome::kReadFailed: return opening + " cannot be read: " + std::strerror(read.err);
    case SecretFileOutcome::kLink: return opening + " is a symbolic link: name the file itself";
    case SecretFileOutcome::kNotRegular: return opening + " is not a regular file";
    case SecretFileOutcome::kSecondLink: return opening + " has another name (a hard link): keep it as one file";
    case SecretFileOutcome::kNotOwner:
      return opening + " belongs to uid " + std::to_string(read.owner) +
             ": it must belong to the user who runs the program and be readable by nobody else";
    case SecretFileOutcome::kOpenToOthers:
      return opening + " is open to other users (mode " + Octal(read.mode) + "): chmod 600 it";
    case SecretFileOutcome::kTooLarge:
      return opening + " is longer than " + std::to_string(kCancelSecretFileLimit) + " bytes";
  }
  return {};
}

}  // namespace

std::vector<std::string_view> CancelSecretLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    // Without a last LF, lf is npos and lf + 1 would wrap to 0, so nothing would be removed and
    // the loop would not end.
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    // A CR goes only when an LF followed it: "a\r\nb\r" gives "a" and "b\r".
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// On failure *keys still holds the keys made so far, which is why CancelKeysFromSite clears it.
bool MakeCancelKeys(const std::vector<std::string_view>& secrets, std::string_view user_id,
                    std::string_view message_id, std::vector<std::string>* keys) {
  const std::string data = std::string(user_id) + std::string(message_id);
  keys->clear();
  for (std::string_view secret : secrets) {
    for (cl_hash_version hash : {CL_SHA1, CL_SHA256}) {
      std::string key = KeyElement(hash, secret, data);
      if (key.empty()) return false;
      keys->push_back(std::move(key));
    }
  }
  return true;
}

std::vector<std::string> CancelKeyHeaderLines(const std::vector<std::string>& keys) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    std::string line = i == 0 ? "Cancel-Key:" : "";
    // Each key brings its own space before it, which also makes the leading space of a
    // continuation line. Keys a, b, c, d give "Cancel-Key: a b" and " c d".
    for (std::size_t j = i; j < keys.size() && j < i + 2; ++j) (line += ' ') += keys[j];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> CancelLockElements(std::string_view value) {
  std::vector<std::string> elements;
  std::string word;
  auto end_word = [&]() {
    if (!word.empty()) elements.push_back(std::move(word));
    word.clear();
  };
  int depth = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (depth > 0) {
      if (c == '\\') {
        // Skips the escaped character, so "\)" does not close the comment; a backslash at the very
        // end just ends the loop.
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    } else if (c == '(') {
      // A comment ends the word before it even without white space: "sha1:a(x)sha1:b" gives two
      // elements. If it is never closed, the rest of the value is left out.
      end_word();
      depth = 1;
    } else if (IsWhiteSpace(c)) {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return elements;
}

bool AnyKeyOpensALock(const std::vector<std::string>& keys, const std::vector<std::string>& locks) {
  auto joined = [](const std::vector<std::string>& elements) {
    std::string list;
    for (const std::string& e : elements) {
      if (!IsWellFormedElement(e)) continue;
      if (!list.empty()) list += ' ';
      list += e;
    }
    return list;
  };
  const std::string key_list = joined(keys), lock_list = joined(locks);
  if (key_list.empty() || lock_list.empty()) return false;
  return cl_verify_multi(nullptr, key_list.c_str(), lock_list.c_str()) == 0;
}

CancelKeySetup CancelKeysFromSite(const SiteSettings& site, std::string_view login, std::string_view message_id) {
  CancelKeySetup setup;
  setup.configured = site.keys_cancels;
  if (!setup.configured) return setup;
  const ShortText& path = site.cancel_secret;
  const std::string host_path = HostPath(path.view());
  if (path.empty()) {
    setup.refusal = ": the tavorin.CancelSecret entry of NETWORK.DEF names no file";
    return setup;
  }
  std::string user_id = site.cancel_user.str();
  // The login name is put in before the bracket check below, so it is held to the same rule.
  if (user_id == kLoginUserId) user_id = std::string(login);
  // MakeCancelKeys joins user id and Message-ID with nothing between them; without brackets in the
  // id, the first "<" of the joined text is where the Message-ID starts.
  if (user_id.find_first_of("<>") != std::string::npos) {
    setup.refusal = ": the tavorin.CancelUser entry of NETWORK.DEF holds a \"<\" or \">\": no user id does";
    return setup;
  }
  // Declared before `secrets`, whose views point into it; it is wiped on each return from here on.
  SecretBuffer buffer;
  const SecretFileResult read = ReadSecretFile(path.view(), buffer.bytes.get(), kCancelSecretFileLimit);
  if (read.outcome != SecretFileOutcome::kRead) {
    setup.refusal = FileRefusal(host_path, read);
    return setup;
  }
  const std::vector<std::string_view> secrets =
      CancelSecretLines(std::string_view(reinterpret_cast<const char*>(buffer.bytes.get()), read.length));
  // MakeCancelKeys would report success for no secrets, so a file of blank lines is caught here.
  if (secrets.empty()) {
    setup.refusal = ": the cancel secret " + host_path + " holds no secret";
  } else if (!MakeCancelKeys(secrets, user_id, message_id, &setup.keys)) {
    setup.keys.clear();
    setup.refusal = ": no Cancel-Key could be made with the cancel secret " + host_path;
  }
  return setup;
}
