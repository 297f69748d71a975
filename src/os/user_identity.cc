/*
 * Translates between user ids and login names through the user database, and finds the owner of a
 * path. The lookups use the reentrant calls with a buffer of their own and copy out what they need
 * before it goes.
 */
#include "os/user_identity.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>


RealUser RealUserOfProcess() {
  const unsigned uid = RealUserId();
  return RealUser{uid, LoginOf(uid)};
}

unsigned RealUserId() { return static_cast<unsigned>(getuid()); }

std::string LoginOf(unsigned uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown id is not an error to getpwuid_r: it returns 0 and leaves `found` null.
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return {};
}

bool UidOfLogin(std::string_view login, unsigned* uid) {
  const std::string name(login);
  // A NUL inside would end the C string early, so "root\0x" would be looked up as "root".
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  *uid = static_cast<unsigned>(found->pw_uid);
  return true;
}

std::string LoginOrNumber(unsigned uid) {
  std::string login = LoginOf(uid);
  return login.empty() ? std::to_string(uid) : login;
}

bool OwnerOfHostPath(const std::string& host, unsigned* uid) {
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0) return false;
  *uid = static_cast<unsigned>(st.st_uid);
  return true;
}
