/*
 * Converts DOS paths to host paths and works on them with direct system calls, mostly handing a
 * refusal back as an errno. A durable replacement takes three steps in order: WriteNewFileDurably
 * for the temporary, RenameOver, then SyncDirectoryOf, because syncing a file does not cover the
 * directory entry that names it. PublishFile takes the place of the rename when an existing name
 * must survive.
 */
#include "platform/queue_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/ascii_case.h"
#include "platform/dos_path.h"

// Names that differ only in ASCII case fall together into one entry, and "." and ".." stay in the
// set. An empty host path means the current directory.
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
  // A rename cannot cross file systems (EXDEV), so the temporary has to lie on the target's.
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

bool WriteNewFileDurably(std::string_view dos_path, std::string_view bytes, int* err) {
  std::string host = HostPath(dos_path);
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size() && failure == 0) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write leaves both `failure` and `done` as they were, so the loop tries the
    // same bytes again; a short write only moves `done` on.
    if (n < 0 && errno != EINTR) failure = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  // Closed even after a failure, but its own error counts only when nothing failed earlier, so the
  // caller learns the first cause.
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    // O_EXCL means this call created the file; a file that was there before made the open fail and
    // never gets here.
    unlink(host.c_str());
    *err = failure;
    return false;
  }
  return true;
}

void RemoveQuietly(std::string_view dos_path) {
  std::string host = HostPath(dos_path);
  if (!host.empty()) unlink(host.c_str());
}

std::vector<std::string> NamesIn(std::string_view dos_dir) {
  std::vector<std::string> names;
  std::string host = HostPath(dos_dir);
  DIR* d = opendir(host.empty() ? "." : host.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return names;
}

bool PublishFile(std::string_view from, std::string_view to, int* err) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  if (link(host_from.c_str(), host_to.c_str()) == 0) return true;
  // These errors say that no hard link can be made here, which leaves the rename to try. Any
  // other, EEXIST above all, is final.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) {
    *err = errno;
    return false;
  }
  // After this way `from` is gone, while after a link it remains; RemoveQuietly on `from` suits
  // both.
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

bool SameFile(std::string_view dos_a, std::string_view dos_b) {
  std::string a = HostPath(dos_a), b = HostPath(dos_b);
  struct stat sa, sb;
  if (a.empty() || b.empty() || lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one file system, so the device has to match too.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool OtherProcessIsRunning(unsigned long process_number) {
  if (process_number == 0 || process_number > 0x3fffffffUL) return false;  // kill() would mean a group
  const pid_t pid = static_cast<pid_t>(process_number);
  if (pid == getpid()) return false;
  // Signal 0 delivers nothing and only asks whether the process exists. EPERM means it does, under
  // another user; ESRCH gives false.
  return kill(pid, 0) == 0 || errno == EPERM;
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }
