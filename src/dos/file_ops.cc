#include "dos/file_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_path.h"

bool FileIsPresentForWriting(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

std::string WhyNotPresentForWriting(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  struct stat st;
  if (host.empty()) return std::strerror(ENOENT);
  if (stat(host.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a plain file";
  if ((st.st_mode & S_IWUSR) == 0) return "read-only (no write bit), which counts as absent";
  return {};
}
