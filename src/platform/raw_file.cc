/*
 * Lists, reads, removes, moves and locks files named by DOS paths, returning false or an outcome
 * with the errno in *err. Both readers share one loop that enforces the size limit on the bytes
 * that really arrive. The lock functions form a pair: a FileLock filled by TryLockFile owns its
 * descriptor until ReleaseFileLock closes it.
 */
#include "platform/raw_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/lock_open.h"
#include "platform/queue_lock.h"

namespace {

bool ReadToEnd(int fd, std::size_t limit, std::string* bytes, int* err) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      return false;
    }
    if (n == 0) return true;
    // Checked before appending, so `bytes` never grows past the limit, though it keeps what came
    // earlier. With a limit of 100000, a first read of 65536 fits and a second of 40000 would make
    // 105536, hence EFBIG. Exactly the limit is allowed.
    if (bytes->size() + static_cast<std::size_t>(n) > limit) {
      *err = EFBIG;
      return false;
    }
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool ListDirectory(std::string_view dos_dir, std::vector<std::string>* names, int* err) {
  std::string host = HostPath(dos_dir);
  DIR* d = opendir(host.empty() ? "." : host.c_str());
  if (!d) {
    *err = errno;
    return false;
  }
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before every call.
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    errno = 0;
  }
  // Saved at once, since closedir may change errno. Names found before an error stay in the
  // caller's list.
  int read_error = errno;
  closedir(d);
  if (read_error != 0) {
    *err = read_error;
    return false;
  }
  return true;
}

bool ReadRegularFile(std::string_view dos_path, std::size_t limit, std::string* bytes, int* err) {
  std::string host = HostPath(dos_path);
  // O_NONBLOCK: a FIFO put in the file's place must not hold the run up.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = EINVAL;
    close(fd);
    return false;
  }
  // Refuses a large file before reading it. ReadToEnd counts again, because the file can grow
  // after this look at its size.
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    *err = EFBIG;
    close(fd);
    return false;
  }
  bytes->clear();
  bytes->reserve(static_cast<std::size_t>(st.st_size));
  bool ok = ReadToEnd(fd, limit, bytes, err);
  close(fd);
  return ok;
}

bool ReadStandardInput(std::size_t limit, std::string* bytes, int* err) {
  bytes->clear();
  return ReadToEnd(0, limit, bytes, err);
}

bool RemoveFile(std::string_view dos_path, int* err) {
  std::string host = HostPath(dos_path);
  if (unlink(host.c_str()) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

// Predicts what unlink would say without removing anything. Permission to remove lies with the
// directory, not the file, and the answer holds only for the moment it is given.
bool CouldRemoveFile(std::string_view dos_path, int* err) {
  const std::string host = HostPath(dos_path);
  const std::size_t slash = host.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/q/a" gives "/q".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  struct stat file_st, dir_st;
  if (lstat(host.c_str(), &file_st) != 0 || stat(dir.c_str(), &dir_st) != 0 ||
      faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *err = errno;
    return false;
  }
  const uid_t me = geteuid();
  // In a sticky directory, write permission is not enough: only the file's owner, the directory's
  // owner or root may remove an entry.
  if ((dir_st.st_mode & S_ISVTX) && me != 0 && file_st.st_uid != me && dir_st.st_uid != me) {
    *err = EPERM;
    return false;
  }
  return true;
}

bool MakeDirectoryIfMissing(std::string_view dos_dir, int* err) {
  std::string host = HostPath(dos_dir);
  if (mkdir(host.c_str(), 0750) == 0) return true;
  // Kept because the lstat below can overwrite errno.
  int made = errno;
  struct stat st;
  // lstat does not follow links, so a symlink to a directory is refused too, with ENOTDIR.
  if (made == EEXIST && lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *err = made == EEXIST ? ENOTDIR : made;
  return false;
}

bool MoveWithoutReplacing(std::string_view from, std::string_view to, int* err) {
  std::string host_from = HostPath(from);
  std::string host_to = HostPath(to);
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    *err = errno;
    return false;
  }
  // A file system without the no-replace rename: a hard link never replaces.
  if (link(host_from.c_str(), host_to.c_str()) != 0) {
    *err = errno;
    return false;
  }
  // Between link and unlink the file has both names. If the old one cannot be removed, the new one
  // is taken back, so a failed move does not leave two.
  if (unlink(host_from.c_str()) != 0) {
    *err = errno;
    unlink(host_to.c_str());
    return false;
  }
  return true;
}

LockOutcome TryLockFile(std::string_view dos_path, FileLock& lock, int* err) {
  std::string host = HostPath(dos_path);
  // Open to each class of users that may write into the directory, like the
  // queue lock; read-only where writing is refused. O_NONBLOCK: a FIFO in its
  // place must not hold the run up.
  struct stat dir_st;
  const std::size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  if (stat(dir.c_str(), &dir_st) != 0) {
    *err = errno;
    return LockOutcome::kFailed;
  }
  int fd = OpenForLocking(host, O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = OpenForLocking(host, O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    created = fd >= 0;
    // Another run created the file between the two opens; its file is used as it is.
    if (fd < 0 && errno == EEXIST) fd = OpenForLocking(host, O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    *err = errno;
    return LockOutcome::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = EINVAL;  // a FIFO, device or directory in its place
    close(fd);
    return LockOutcome::kFailed;
  }
  if (created) {
    if (fchown(fd, static_cast<uid_t>(-1), dir_st.st_gid) != 0) {
      // not a member of the directory's group: the file keeps the run's group
    }
    // Comes after the group change, so that where that succeeds the group bits do not first open
    // the file to the run's own group.
    fchmod(fd, LockModeFor(dir_st.st_mode));
  }
  // Does not wait: a lock held elsewhere is reported as kBusy, and only an interrupted call is
  // repeated. The outcome is read from *err because close may change errno.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    *err = errno;
    close(fd);
    return *err == EWOULDBLOCK ? LockOutcome::kBusy : LockOutcome::kFailed;
  }
  lock.fd = fd;
  return LockOutcome::kLocked;
}

void ReleaseFileLock(FileLock& lock) {
  if (lock.fd < 0) return;
  // Unlocking explicitly frees the lock even if a forked child still has a copy of the descriptor;
  // close alone would not.
  flock(lock.fd, LOCK_UN);
  close(lock.fd);
  // Makes a second release do nothing, instead of closing a number that may by then belong to
  // another file.
  lock.fd = -1;
}
