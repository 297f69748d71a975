/*
 * Holds an exclusive flock on the directory that contains a path, from LockDirectoryOf until
 * Unlock. An fd of -1 means no lock, which makes a second Unlock do nothing.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_path.h"

RunLock LockDirectoryOf(std::string_view dos_path) {
  RunLock lock;
  std::string dir = HostDirectoryOf(dos_path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lock;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return lock;
    }
  }
  lock.fd = fd;
  return lock;
}

void Unlock(RunLock& lock) {
  if (lock.fd < 0) return;
  flock(lock.fd, LOCK_UN);
  close(lock.fd);
  lock.fd = -1;
}
