/*
 * Answers questions about files named by DOS paths, and deletes them. Each function first maps the
 * name with HostPath, and the tests treat an empty result as no such file. Some follow a link to
 * its target and others look at the link itself, which decides what they say about links.
 */
#include "platform/file_ops.h"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/lock_open.h"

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

// lstat sees the entry itself, so a link whose target is gone still counts as existing.
bool NameExists(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  struct stat st;
  return !host.empty() && lstat(host.c_str(), &st) == 0;
}

void DeleteFileOrFail(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  if (unlink(host.c_str()) != 0) FailIo(IoOperation::kDelete, errno, host);
}

bool IsOwnRegularFile(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  struct stat st;
  return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

bool FileIsLocked(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  // O_NONBLOCK keeps a FIFO under this name from stalling the open when it is tried for reading
  // alone.
  int fd = OpenForLocking(host, O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  // The lock is only a probe: if it is granted, the close below gives it up again.
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}
