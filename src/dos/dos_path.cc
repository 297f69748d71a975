#include "dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/ascii_case.h"

namespace {

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that matches `name` ignoring ASCII case, first in byte order.
std::string FindInOtherCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    if (EqualIgnoringAsciiCase(name, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  return best;
}

// Joins the components of `s` from position `i` onto `result`; with `resolve`,
// a component missing under its exact name takes an entry that differs only in case.
std::string JoinComponents(std::string result, const std::string& s, std::size_t i, bool resolve) {
  while (i < s.size()) {
    std::size_t slash = s.find('/', i);
    std::size_t end = slash == std::string::npos ? s.size() : slash;
    std::string_view part(s.data() + i, end - i);
    i = end == s.size() ? end : end + 1;
    if (part.empty()) continue;
    std::string dir = result;
    if (!result.empty() && result.back() != '/') result += '/';
    std::size_t base = result.size();
    result.append(part);
    if (!resolve || part == "." || part == "..") continue;
    if (EntryExists(result)) continue;
    std::string other = FindInOtherCase(dir, part);
    if (other.empty()) {
      resolve = false;  // once a component is missing, nothing below it exists
    } else {
      result.replace(base, std::string::npos, other);
    }
  }
  return result;
}

}  // namespace

std::string HostPath(std::string_view dos_path) {
  if (dos_path.empty()) return {};
  std::string s(dos_path);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.size() >= 2 && s[1] == ':' &&
      AsciiLower(s[0]) >= 'a' && AsciiLower(s[0]) <= 'z') {
    s.erase(0, 2);
  }
  std::string root;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    const char* env_root = std::getenv("TAVORIN_ROOT");
    root = env_root ? env_root : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (root.empty()) root = "/";
    while (i < s.size() && s[i] == '/') ++i;
  }
  // The exact spelling usually exists: one lstat instead of one per component.
  std::string result = JoinComponents(root, s, i, false);
  if (!EntryExists(result)) result = JoinComponents(root, s, i, true);
  if (dos_path.back() == '\\' || dos_path.back() == '/') result += '/';
  return result;
}

std::string HostDirectoryOf(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}
