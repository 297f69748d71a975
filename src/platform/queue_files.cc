#include "platform/queue_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/ascii_case.h"
#include "platform/dos_path.h"

std::set<std::string> LowerCaseNamesIn(std::string_view dos_dir) {
  std::set<std::string> names;
  std::string host = HostPath(dos_dir);
  DIR* d = opendir(host.empty() ? "." : host.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    for (char& c : name) c = AsciiLower(c);
    names.insert(std::move(name));
  }
  closedir(d);
  return names;
}

bool RenameOver(std::string_view from, std::string_view to, int* err) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  if (std::rename(host_from.c_str(), host_to.c_str()) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

bool SyncDirectoryOf(std::string_view dos_path, int* err) {
  std::string dir = HostDirectoryOf(dos_path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  bool ok = true;
  // A file system that cannot sync a directory has nothing more to write.
  if (fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
    *err = errno;
    ok = false;
  }
  close(fd);
  return ok;
}

void RemoveQuietly(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  if (!host.empty()) unlink(host.c_str());
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }
