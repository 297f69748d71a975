#include "platform/queue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos_path.h"
#include "platform/lock_open.h"

mode_t LockModeFor(mode_t dir_mode) {
  mode_t mode = 0;
  if (dir_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (dir_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (dir_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode;
}

namespace {

int OpenLockFile(const std::string& dir, int* err) {
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0) {
    *err = errno;
    return -1;
  }
  const std::string path = dir + "/" + kQueueLockName;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = OpenForLocking(path, flags);
  // Another run may have created it a moment ago and not yet opened its mode.
  for (int i = 0; fd < 0 && errno == EACCES && i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fd = OpenForLocking(path, flags);
  }
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = OpenForLocking(path, flags | O_CREAT | O_EXCL, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = OpenForLocking(path, flags);  // another run made it just now
  }
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat st;
  int failure = 0;
  if (fstat(fd, &st) != 0) failure = errno;
  else if (!S_ISREG(st.st_mode)) failure = EINVAL;  // a FIFO or device in its place
  if (failure) {
    *err = failure;
    close(fd);
    return -1;
  }
  // The umask does not decide who can take turns; the directory does.
  if (created && fchown(fd, static_cast<uid_t>(-1), dir_st.st_gid) != 0) {
    // not a member of the directory's group: the file keeps the run's group
  }
  // Only a lock file this run made, or one of its own with no other name: a
  // hard link someone made to another file of this user must not open it.
  if ((created || (st.st_uid == geteuid() && st.st_nlink == 1)) &&
      (st.st_mode & 07777) != LockModeFor(dir_st.st_mode)) {
    fchmod(fd, LockModeFor(dir_st.st_mode));
  }
  return fd;
}

}  // namespace

bool LockQueue(std::string_view dos_mqueue_dir, QueueLock& lock, void (*on_long_wait)(), int* err) {
  lock = QueueLock{};
  std::string dir = HostPath(dos_mqueue_dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  int fd = OpenLockFile(dir.empty() ? "." : dir, err);
  if (fd < 0) return false;
  lock.fd = fd;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_notice = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // no locks here: not held
    if (Clock::now() >= give_notice) {
      if (on_long_wait) on_long_wait();
      while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return true;
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lock.held = true;
  return true;
}

void UnlockQueue(QueueLock& lock) {
  if (lock.fd < 0) return;
  if (lock.held) flock(lock.fd, LOCK_UN);
  close(lock.fd);
  lock = QueueLock{};
}
