/*
 * Opens a lock file in at most two attempts; after a retry, errno tells of the second.
 */
#include "platform/lock_open.h"

#include <fcntl.h>

#include <cerrno>

int OpenForLocking(const std::string& host_path, int flags, mode_t mode) {
  int fd = open(host_path.c_str(), O_RDWR | flags, mode);
  if (fd < 0 && (errno == EACCES || errno == EISDIR || errno == EROFS)) {
    fd = open(host_path.c_str(), O_RDONLY | flags, mode);
  }
  return fd;
}
