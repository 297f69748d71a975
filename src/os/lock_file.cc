#include "os/lock_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// flock needs only a descriptor, but over NFS it is carried out as a
// byte-range lock, which wants the file open for writing: read and write, and
// reading alone where writing is refused.
int OpenForLocking(const Directory& dir, const char* name, int flags, mode_t mode = 0) {
  int fd = openat(dir.fd, name, O_RDWR | flags, mode);
  if (fd < 0 && (errno == EACCES || errno == EISDIR || errno == EROFS)) fd = openat(dir.fd, name, O_RDONLY | flags, mode);
  return fd;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string UserName(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// Whether each class that may write the directory can open the file for
// reading and writing, by the file's owner, group and mode. The directory's
// owner is taken to be a member of its group.
bool EveryWriterCanTake(const struct stat& file, const struct stat& dir) {
  const mode_t own = S_IRUSR | S_IWUSR, group = S_IRGRP | S_IWGRP, other = S_IROTH | S_IWOTH;
  auto has = [&](mode_t bits) { return (file.st_mode & bits) == bits; };
  auto member_can = [&] { return file.st_gid == dir.st_gid ? has(group) : has(other); };
  if ((dir.st_mode & S_IWUSR) && !(file.st_uid == dir.st_uid ? has(own) : member_can())) return false;
  if ((dir.st_mode & S_IWGRP) && !member_can()) return false;
  if ((dir.st_mode & S_IWOTH) && !has(other)) return false;
  return true;
}

std::string Fix(const std::string& path) {
  return "remove it (rm " + path + ") as its owner, the directory's owner or root; the next run makes it anew";
}

// "process 123 of user ncop" for the process that holds an flock on the
// file, from /proc/locks; empty when it cannot be told.
std::string Holder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiter
    fields >> advisory >> access >> pid >> file;
    if (kind != "FLOCK" || file != want) continue;
    struct stat proc;
    const std::string where = "/proc/" + pid;
    if (stat(where.c_str(), &proc) != 0) return "process " + pid;
    return "process " + pid + " of user " + UserName(proc.st_uid);
  }
  return "";
}

}  // namespace

bool FileSystemHasNoLocks(int err) { return err == ENOLCK || err == EOPNOTSUPP; }

std::string NotTakenLine(const LockAttempt& attempt) {
  return attempt.path + " cannot be locked: " + std::strerror(attempt.err);
}

std::chrono::milliseconds LockWaitLimit() {
  const std::string value = EnvValue(kLockWaitVariable);
  if (!value.empty() && value.size() < 7 && value.find_first_not_of("0123456789") == std::string::npos) {
    return std::chrono::seconds(std::stoi(value));
  }
  return std::chrono::seconds(kDefaultLockWaitSeconds);
}

mode_t LockModeFor(mode_t dir_mode) {
  mode_t mode = 0;
  if (dir_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (dir_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (dir_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode;
}

namespace {

// The lock file opened, or made as the directory's when it is missing; -1
// with the attempt's err (and what is unusable about it) otherwise.
int OpenLockFile(const Directory& dir, const char* name, mode_t want, LockAttempt& a) {
  int fd = OpenForLocking(dir, name, kOpenFlags);
  // Another run may have made it a moment ago and not yet given it its mode.
  for (int i = 0; fd < 0 && errno == EACCES && i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fd = OpenForLocking(dir, name, kOpenFlags);
  }
  if (fd < 0 && errno == ENOENT) {
    fd = OpenForLocking(dir, name, kOpenFlags | O_CREAT | O_EXCL, want);
    if (fd >= 0) {
      // Whoever made it, it belongs with the directory: root makes it the
      // directory owner's, anybody else gives it the directory's group.
      const uid_t owner = geteuid() == 0 ? dir.st.st_uid : static_cast<uid_t>(-1);
      if (fchown(fd, owner, dir.st.st_gid) != 0 && owner != static_cast<uid_t>(-1)) a.err = errno;
      if (a.err == 0 && fchmod(fd, want) != 0) a.err = errno;
      if (a.err != 0) {
        unlinkat(dir.fd, name, 0);
        close(fd);
        return -1;
      }
      return fd;
    }
    if (errno == EEXIST) fd = OpenForLocking(dir, name, kOpenFlags);  // another run made it just now
  }
  if (fd >= 0) return fd;
  a.err = errno;
  struct stat st;
  if (a.err == ELOOP) {
    a.outcome = LockOutcome::kUnusable;
    a.problem = a.path + " is a symbolic link; " + Fix(a.path);
  } else if (a.err == EACCES && fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    a.outcome = LockOutcome::kUnusable;
    a.problem = a.path + " (owner " + UserName(st.st_uid) + ", mode " + Octal(st.st_mode) +
                ") cannot be opened by this user; " + Fix(a.path);
  }
  return -1;
}

// The open lock file is one regular file with one name that every writer of
// the directory can take; one of this user's (or one root may repair) that
// lacks a permission some writer needs is given it, never anything taken away.
bool LockFileUsable(int fd, const Directory& dir, mode_t want, struct stat& st, LockAttempt& a) {
  if (fstat(fd, &st) != 0) {
    a.err = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    a.outcome = LockOutcome::kUnusable;
    a.problem = a.path + (S_ISREG(st.st_mode) ? " has another name (a hard link)" : " is not a regular file") +
                "; " + Fix(a.path);
    return false;
  }
  if (!EveryWriterCanTake(st, dir.st) && (st.st_uid == geteuid() || geteuid() == 0)) {
    if (geteuid() == 0 && st.st_uid != dir.st.st_uid) {
      if (fchown(fd, dir.st.st_uid, dir.st.st_gid) == 0) fstat(fd, &st);
    }
    if (fchmod(fd, (st.st_mode & 07777) | want) == 0) fstat(fd, &st);
  }
  if (!EveryWriterCanTake(st, dir.st)) {
    a.outcome = LockOutcome::kUnusable;
    a.problem = a.path + " (owner " + UserName(st.st_uid) + ", mode " + Octal(st.st_mode) +
                ") cannot be taken by every user who may write " + dir.host + "; " + Fix(a.path);
    return false;
  }
  return true;
}

// Waits for the lock, at most `wait`, saying once after a second that it waits.
void WaitForLock(LockFile& lock, const struct stat& st, std::chrono::milliseconds wait,
                 const std::function<void()>& on_long_wait, LockAttempt& a) {
  const Clock::time_point start = Clock::now();
  bool noticed = false;
  for (;;) {
    if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      a.err = errno;
      if (FileSystemHasNoLocks(a.err)) {  // open, not held: the run goes on and says so
        a.outcome = LockOutcome::kLocked;
        a.unguarded = a.path + " cannot be locked: " + std::strerror(a.err) +
                      " (the file system has no locks); going on without it, so runs at the same time are not kept apart";
        return;
      }
      a.outcome = LockOutcome::kNotTaken;
      ReleaseLock(lock);
      return;
    }
    const Clock::duration waited = Clock::now() - start;
    if (waited >= wait) {
      a.outcome = LockOutcome::kBusy;
      a.holder = Holder(st);
      ReleaseLock(lock);
      return;
    }
    if (!noticed && waited >= std::chrono::seconds(1)) {
      noticed = true;
      if (on_long_wait) on_long_wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lock.held = true;
  a.outcome = LockOutcome::kLocked;
}

}  // namespace

LockAttempt TakeLock(const Directory& dir, const char* name, std::chrono::milliseconds wait,
                     const std::function<void()>& on_long_wait, LockFile& lock) {
  lock = LockFile{};
  LockAttempt a;
  a.path = dir.PathOf(name);
  const mode_t want = LockModeFor(dir.st.st_mode);
  const int fd = OpenLockFile(dir, name, want, a);
  if (fd < 0) return a;
  struct stat st;
  if (!LockFileUsable(fd, dir, want, st, a)) {
    close(fd);
    return a;
  }
  lock.fd = fd;
  WaitForLock(lock, st, wait, on_long_wait, a);
  return a;
}

void ReleaseLock(LockFile& lock) {
  if (lock.fd < 0) return;
  if (lock.held) flock(lock.fd, LOCK_UN);
  close(lock.fd);
  lock = LockFile{};
}

int OpenAndLock(const Directory& dir, const std::string& name) {
  const int fd = OpenForLocking(dir, name.c_str(), kOpenFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool NameIsLocked(const Directory& dir, const std::string& name) {
  const int fd = OpenForLocking(dir, name.c_str(), kOpenFlags);
  if (fd < 0) return true;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

mode_t SharedFileModeFor(mode_t dir_mode) { return LockModeFor(dir_mode) | S_IRUSR | S_IRGRP | S_IROTH; }

bool MakeShared(const Directory& dir, const std::string& name, int* err) {
  const uid_t owner = geteuid() == 0 ? dir.st.st_uid : static_cast<uid_t>(-1);
  if (fchownat(dir.fd, name.c_str(), owner, dir.st.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
      owner != static_cast<uid_t>(-1)) {
    *err = errno;
    return false;
  }
  // A file of one's own takes any mode; fchmodat does not follow a link here,
  // the name is the run's own.
  if (fchmodat(dir.fd, name.c_str(), SharedFileModeFor(dir.st.st_mode), 0) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

SharedRewriteResult RewriteSharedFile(const Directory& dir, const std::string& name, std::string_view bytes) {
  SharedRewriteResult r;
  const std::string path = dir.PathOf(name);
  // Nothing but a regular file is opened at all (a device is never opened
  // to be looked at).
  struct stat before;
  if (fstatat(dir.fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(before.st_mode)) {
    r.outcome = SharedRewrite::kRefused;
    r.problem = path + (S_ISLNK(before.st_mode) ? " is a symbolic link" : " is not a regular file");
    return r;
  }
  const int fd = openat(dir.fd, name.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0) {
    r.err = errno;
    struct stat st;
    if (r.err == ENOENT) {
      r.outcome = SharedRewrite::kMissing;
    } else if (r.err == ELOOP) {
      r.outcome = SharedRewrite::kRefused;
      r.problem = path + " is a symbolic link";
    } else if ((r.err == EACCES || r.err == EPERM) && fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      r.outcome = S_ISREG(st.st_mode) ? SharedRewrite::kNotWritable : SharedRewrite::kRefused;
      r.problem = S_ISREG(st.st_mode) ? path + " (owner " + UserName(st.st_uid) + ", mode " + Octal(st.st_mode) +
                                            ") cannot be written by this user"
                                      : path + " is not a regular file";
    } else if (r.err == EISDIR || r.err == ENXIO) {
      r.outcome = SharedRewrite::kRefused;
      r.problem = path + " is not a regular file";
    }
    return r;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    r.err = errno;
    close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    r.outcome = SharedRewrite::kRefused;
    r.problem = path + (S_ISREG(st.st_mode) ? " has another name (a hard link)" : " is not a regular file");
    close(fd);
    return r;
  }
  if (!EveryWriterCanTake(st, dir.st) && (st.st_uid == geteuid() || geteuid() == 0)) {
    if (geteuid() == 0 && st.st_uid != dir.st.st_uid) fchown(fd, dir.st.st_uid, dir.st.st_gid);
    fchmod(fd, (st.st_mode & 07777) | LockModeFor(dir.st.st_mode));
  }
  // Written over the old bytes first, then cut: a crash in between leaves the
  // new first line, and what follows it is never read.
  if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes, &r.err)) {
    if (r.err == 0) r.err = errno;
    close(fd);
    return r;
  }
  if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fdatasync(fd) != 0) {
    r.err = errno;
    close(fd);
    return r;
  }
  if (close(fd) != 0) {
    r.err = errno;
    return r;
  }
  r.outcome = SharedRewrite::kDone;
  return r;
}
