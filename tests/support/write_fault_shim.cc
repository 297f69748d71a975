// Test shim, loaded with LD_PRELOAD, for faults and for other users' moves at
// a chosen moment. Each is switched on by its variable; the values are globs
// matched against the file's whole path.
//   TAVORIN_FAIL_WRITES       write() to a matching file fails with ENOSPC, as on a full disk.
//   TAVORIN_KILL_AT_WRITE     write() to a matching file first raises SIGKILL: the run is
//                             killed at that moment, with nothing cleaned up.
//   TAVORIN_FAIL_STDOUT_AFTER write() to standard output fails with EPIPE once a write
//                             holding this text (plain text, not a glob) went out: a reader
//                             that quit after that line.
//   TAVORIN_SIGNAL_AT_RENAME  rename() onto a matching path first raises SIGTERM.
//   TAVORIN_SIGNAL_AT_WRITE   write() to a matching file first raises SIGTERM.
// Names given relative to a directory descriptor (renameat, linkat, unlinkat)
// are matched by the directory's path and the name.
//   TAVORIN_SQUAT_AFTER_LINK  after link() made a matching name ending in ".txt", another
//                             writer creates the same name ending in ".wrk" ("squatter").
//   TAVORIN_SWAP_AT_CLOSE     after close() of a matching file open for writing, the file
//                             is renamed to "<path>.orig" and another put in its place.
//   TAVORIN_SIGNAL_AT_STEP    "<n>:<signal>:<before|after>": the signal at the n-th file step
//                             (a write, close, link, rename or unlink), just before or after it.
//   TAVORIN_COUNT_STEPS       a file that holds the number of steps so far.
//   TAVORIN_SIGNAL_AT_UNLINK  "<signal>:<glob>": unlink() of a matching path first raises that
//                             signal (9 for SIGKILL: the run is killed just before the name goes).
//   TAVORIN_TEXT_GONE_AT_UNLINK  unlink() or rename() of a matching name ending in ".wrk" first removes
//                             the same name ending in ".txt", as someone else would.
//   TAVORIN_FAIL_SPAWN_STEP   the posix_spawn set-up function of this name (for example
//                             posix_spawn_file_actions_adddup2) fails with ENOMEM.
//   TAVORIN_FAIL_SYNC         fsync() or fdatasync() of a matching file (a directory too) fails with
//                             EIO, as on a disk that lost the write.
//   TAVORIN_FAIL_FLOCK        "<errno>:<glob>" (ENOLCK, EOPNOTSUPP, EINVAL, ENOMEM, EIO, or a
//                             number): flock() taking a lock on a matching file fails so.
// Built as a module of its own; never linked into the tool or the tests.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using RenameFunction = int (*)(const char*, const char*);
using LinkFunction = int (*)(const char*, const char*);
using CloseFunction = int (*)(int);
using UnlinkFunction = int (*)(const char*);
using RenameAtFunction = int (*)(int, const char*, int, const char*);
using RenameAt2Function = int (*)(int, const char*, int, const char*, unsigned);
using LinkAtFunction = int (*)(int, const char*, int, const char*, int);
using UnlinkAtFunction = int (*)(int, const char*, int);

bool PathOf(int fd, std::string* out) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  out->assign(path, static_cast<std::size_t>(n));
  return true;
}

bool PathMatches(int fd, const char* pattern) {
  std::string path;
  return PathOf(fd, &path) && fnmatch(pattern, path.c_str(), 0) == 0;
}

// The whole path of a name taken relative to a directory descriptor.
std::string FullPath(int dir_fd, const char* name) {
  std::string dir;
  if (name[0] == '/' || dir_fd == AT_FDCWD || !PathOf(dir_fd, &dir)) return name;
  return dir + "/" + name;
}

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void WriteWhole(const std::string& path, const char* bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return;
  static WriteFunction next_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  ssize_t ignored = next_write(fd, bytes, std::strlen(bytes));
  (void)ignored;
  static CloseFunction next_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  next_close(fd);
}

bool g_stdout_gone = false;

// TAVORIN_SIGNAL_AT_STEP "<n>:<signal>:<before|after>": every write, close,
// link, rename and unlink (also their *at forms) is a step; at step n the
// signal is raised just before or just after the call. TAVORIN_COUNT_STEPS
// names a file that holds the number of steps taken so far.
long g_steps = 0;

void CountStep() {
  ++g_steps;
  const char* count_file = Setting("TAVORIN_COUNT_STEPS");
  if (count_file == nullptr) return;
  static WriteFunction next_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  static CloseFunction next_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  const int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = std::to_string(g_steps) + "\n";
  ssize_t ignored = next_write(fd, text.data(), text.size());
  (void)ignored;
  next_close(fd);
}

// Counts a step and raises the signal when it is the chosen one at this side of the call.
void Step(bool after) {
  if (!after) CountStep();
  const char* setting = Setting("TAVORIN_SIGNAL_AT_STEP");
  if (setting == nullptr) return;
  long step = 0;
  int sig = 0;
  char when[8] = "";
  if (std::sscanf(setting, "%ld:%d:%7s", &step, &sig, when) != 3 || step != g_steps) return;
  if ((std::strcmp(when, "after") == 0) == after) raise(sig);
}

// Wraps one call into its two step points, keeping the call's errno.
template <typename Call>
auto Stepped(Call call) {
  Step(false);
  auto result = call();
  const int saved = errno;
  Step(true);
  errno = saved;
  return result;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static WriteFunction next_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  if (const char* kill_at = Setting("TAVORIN_KILL_AT_WRITE"); kill_at != nullptr && PathMatches(fd, kill_at)) {
    raise(SIGKILL);
  }
  if (const char* at = Setting("TAVORIN_SIGNAL_AT_WRITE"); at != nullptr && PathMatches(fd, at)) raise(SIGTERM);
  const char* pattern = Setting("TAVORIN_FAIL_WRITES");
  if (pattern != nullptr && PathMatches(fd, pattern)) {
    errno = ENOSPC;
    return -1;
  }
  if (fd == 1) {
    if (const char* after = Setting("TAVORIN_FAIL_STDOUT_AFTER")) {
      if (g_stdout_gone) {
        errno = EPIPE;
        return -1;
      }
      if (memmem(buf, count, after, std::strlen(after)) != nullptr) g_stdout_gone = true;
    }
  }
  return Stepped([&] { return next_write(fd, buf, count); });
}

namespace {

// Whether a sync of `fd` is to fail (TAVORIN_FAIL_SYNC).
bool SyncFails(int fd) {
  const char* pattern = Setting("TAVORIN_FAIL_SYNC");
  if (pattern == nullptr || !PathMatches(fd, pattern)) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto next_fsync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return SyncFails(fd) ? -1 : next_fsync(fd);
}

extern "C" int fdatasync(int fd) {
  static auto next_fdatasync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return SyncFails(fd) ? -1 : next_fdatasync(fd);
}

void BeforeRename(const std::string& to) {
  const char* pattern = Setting("TAVORIN_SIGNAL_AT_RENAME");
  if (pattern != nullptr && fnmatch(pattern, to.c_str(), 0) == 0) raise(SIGTERM);
}

void AfterLink(int result, const std::string& to) {
  const char* pattern = Setting("TAVORIN_SQUAT_AFTER_LINK");
  if (result == 0 && pattern != nullptr && fnmatch(pattern, to.c_str(), 0) == 0 && to.ends_with(".txt")) {
    WriteWhole(to.substr(0, to.size() - 4) + ".wrk", "squatter\r\n");
  }
}

void TextGoneBefore(const std::string& path);

void BeforeUnlink(const std::string& path) {
  if (const char* at = Setting("TAVORIN_SIGNAL_AT_UNLINK"); at != nullptr) {
    const char* colon = std::strchr(at, ':');
    if (colon != nullptr && fnmatch(colon + 1, path.c_str(), 0) == 0) raise(std::atoi(at));
  }
  TextGoneBefore(path);
}

// The envelope's removal, or its rename away: the text goes first.
void TextGoneBefore(const std::string& path) {
  static UnlinkFunction next_unlink = reinterpret_cast<UnlinkFunction>(dlsym(RTLD_NEXT, "unlink"));
  const char* pattern = Setting("TAVORIN_TEXT_GONE_AT_UNLINK");
  if (pattern != nullptr && fnmatch(pattern, path.c_str(), 0) == 0 && path.ends_with(".wrk")) {
    next_unlink((path.substr(0, path.size() - 4) + ".txt").c_str());
  }
}

extern "C" int rename(const char* from, const char* to) {
  static RenameFunction next_rename = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "rename"));
  BeforeRename(to);
  return Stepped([&] { return next_rename(from, to); });
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static RenameAtFunction next = reinterpret_cast<RenameAtFunction>(dlsym(RTLD_NEXT, "renameat"));
  BeforeRename(FullPath(to_dir, to));
  return Stepped([&] { return next(from_dir, from, to_dir, to); });
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static RenameAt2Function next = reinterpret_cast<RenameAt2Function>(dlsym(RTLD_NEXT, "renameat2"));
  BeforeRename(FullPath(to_dir, to));
  TextGoneBefore(FullPath(from_dir, from));
  return Stepped([&] { return next(from_dir, from, to_dir, to, flags); });
}

extern "C" int link(const char* from, const char* to) {
  static LinkFunction next_link = reinterpret_cast<LinkFunction>(dlsym(RTLD_NEXT, "link"));
  int result = Stepped([&] { return next_link(from, to); });
  AfterLink(result, to);
  return result;
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static LinkAtFunction next = reinterpret_cast<LinkAtFunction>(dlsym(RTLD_NEXT, "linkat"));
  int result = Stepped([&] { return next(from_dir, from, to_dir, to, flags); });
  AfterLink(result, FullPath(to_dir, to));
  return result;
}

extern "C" int close(int fd) {
  static CloseFunction next_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  const char* pattern = Setting("TAVORIN_SWAP_AT_CLOSE");
  std::string path;
  const int flags = pattern != nullptr ? fcntl(fd, F_GETFL) : -1;
  const bool swap = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && PathOf(fd, &path) &&
                    fnmatch(pattern, path.c_str(), 0) == 0;
  int result = Stepped([&] { return next_close(fd); });
  if (swap && ::rename(path.c_str(), (path + ".orig").c_str()) == 0) {
    WriteWhole(path, "Newsgroups: other.users.article\r\n\r\nput in its place\r\n");
  }
  return result;
}

extern "C" int unlink(const char* path) {
  static UnlinkFunction next_unlink = reinterpret_cast<UnlinkFunction>(dlsym(RTLD_NEXT, "unlink"));
  BeforeUnlink(path);
  return Stepped([&] { return next_unlink(path); });
}

extern "C" int unlinkat(int dir_fd, const char* path, int flags) {
  static UnlinkAtFunction next = reinterpret_cast<UnlinkAtFunction>(dlsym(RTLD_NEXT, "unlinkat"));
  BeforeUnlink(FullPath(dir_fd, path));
  return Stepped([&] { return next(dir_fd, path, flags); });
}

namespace {

int ErrnoNamed(const std::string& name) {
  struct Named { const char* name; int value; };
  for (const Named& n : {Named{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL},
                         {"ENOMEM", ENOMEM}, {"EIO", EIO}}) {
    if (name == n.name) return n.value;
  }
  return std::atoi(name.c_str());
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  using FlockFunction = int (*)(int, int);
  static FlockFunction next = reinterpret_cast<FlockFunction>(dlsym(RTLD_NEXT, "flock"));
  if (const char* setting = Setting("TAVORIN_FAIL_FLOCK"); setting != nullptr && (operation & LOCK_UN) == 0) {
    const std::string text = setting;
    const std::size_t colon = text.find(':');
    const std::string pattern = colon == std::string::npos ? "*" : text.substr(colon + 1);
    if (PathMatches(fd, pattern.c_str())) {
      errno = ErrnoNamed(text.substr(0, colon));
      return -1;
    }
  }
  return next(fd, operation);
}

namespace {

// The named set-up step fails; the others go to the C library.
template <typename Function, typename... Args>
int SpawnStep(const char* name, Args... args) {
  const char* failing = Setting("TAVORIN_FAIL_SPAWN_STEP");
  if (failing != nullptr && std::strcmp(failing, name) == 0) return ENOMEM;
  static Function next = nullptr;
  if (next == nullptr) next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return next(args...);
}

}  // namespace

extern "C" int posix_spawn_file_actions_init(posix_spawn_file_actions_t* a) {
  return SpawnStep<int (*)(posix_spawn_file_actions_t*)>("posix_spawn_file_actions_init", a);
}
extern "C" int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* a, int fd, int to) {
  return SpawnStep<int (*)(posix_spawn_file_actions_t*, int, int)>("posix_spawn_file_actions_adddup2", a, fd, to);
}
extern "C" int posix_spawnattr_init(posix_spawnattr_t* a) {
  return SpawnStep<int (*)(posix_spawnattr_t*)>("posix_spawnattr_init", a);
}
extern "C" int posix_spawnattr_setsigdefault(posix_spawnattr_t* a, const sigset_t* s) {
  return SpawnStep<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigdefault", a, s);
}
extern "C" int posix_spawnattr_setsigmask(posix_spawnattr_t* a, const sigset_t* s) {
  return SpawnStep<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigmask", a, s);
}
extern "C" int posix_spawnattr_setpgroup(posix_spawnattr_t* a, pid_t g) {
  return SpawnStep<int (*)(posix_spawnattr_t*, pid_t)>("posix_spawnattr_setpgroup", a, g);
}
extern "C" int posix_spawnattr_setflags(posix_spawnattr_t* a, short f) {
  return SpawnStep<int (*)(posix_spawnattr_t*, short)>("posix_spawnattr_setflags", a, f);
}
