// Lock files that the users sharing a directory take in turns: queue.lock in
// mqueue (every run of tavorin, while it draws a number and queues a pair)
// and deliver.lock in each queue directory (tavorin-deliver). A lock file is
// opened through the directory's descriptor, never through a link, and only
// as a regular file with one name. It is made with the directory's group
// (and, by root, the directory's owner) and a mode that lets each class of
// users that may write the directory take it, whatever the umask; an existing
// one is only ever given more of those permissions, never fewer. One that
// some class could not take (a foreign owner, a narrow mode, a link, a FIFO)
// is refused with what to do. The wait is bounded. A lock that cannot be
// taken for any reason but another holder is no lock: the run is refused;
// only a file system that has no locks at all lets it go on unguarded, and
// says so.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "os/directory.h"

inline constexpr const char kQueueLockName[] = "queue.lock";
inline constexpr const char kDeliverLockName[] = "deliver.lock";

// How long a run waits for a busy lock before it gives up: the default, and
// the environment variable that sets it in whole seconds.
inline constexpr int kDefaultLockWaitSeconds = 60;
inline constexpr const char kLockWaitVariable[] = "TAVORIN_LOCK_WAIT";
std::chrono::milliseconds LockWaitLimit();

// The mode of a lock file in a directory of mode `dir_mode`: read and write
// for each class of users that may write into the directory.
mode_t LockModeFor(mode_t dir_mode);

struct LockFile {
  int fd = -1;
  bool held = false;  // false with fd >= 0: the file system has no locks; the run goes on without
};

// True for the reasons a file system gives when it has no locks at all, the
// only ones a run may go on without its lock.
bool FileSystemHasNoLocks(int err);

enum class LockOutcome {
  kLocked,    // held (or, without locks on this file system, open: `unguarded` says why)
  kBusy,      // still held by another after the wait; `holder` says who, when known
  kUnusable,  // the file is of the wrong kind, owner or mode; `problem` says what and what to run
  kFailed,    // the operating system refused to open or make the file; `err`
  kNotTaken,  // open, but flock failed for a reason other than another holder; `err`
};

struct LockAttempt {
  LockOutcome outcome = LockOutcome::kFailed;
  int err = 0;
  std::string path;     // the lock file's host path
  std::string problem;  // kUnusable: "<path> is ...; <what to run>"
  std::string holder;   // kBusy: "process 123 of user ncop", or empty
  // kLocked on a file system without locks: one line for standard error
  // ("<path> cannot be locked: <reason>; ..."), to be said at every run.
  std::string unguarded;
};

// The line for a lock that could not be taken (kNotTaken): the lock named and the reason.
std::string NotTakenLine(const LockAttempt& attempt);

// Opens (making it when missing) the lock file `name` in `dir` and takes it,
// waiting at most `wait`. When it is still busy after a second, `on_long_wait`
// is called once (to say so) before the wait goes on.
LockAttempt TakeLock(const Directory& dir, const char* name, std::chrono::milliseconds wait,
                     const std::function<void()>& on_long_wait, LockFile& lock);
void ReleaseLock(LockFile& lock);

// The small files the users of a shared queue rewrite in their turns (the
// queue's counters), under the same rules as a lock file: opened through the
// directory, never through a link, only as a regular file with one name; one
// of this user's (or, by root, anyone's) that some writer of the directory
// could not rewrite is given the permissions that writer needs. The bytes are
// written in place over the old ones, the file cut to their length and put
// on disk, so every writer of the directory can store a value that another
// stored before.
enum class SharedRewrite {
  kDone,
  kMissing,      // no such file: the caller makes it (MakeShared)
  kNotWritable,  // it cannot be opened for writing by this user; `problem` says whose and how moded
  kRefused,      // a link, FIFO, device or second name; `problem` says what
  kFailed,       // a write or sync failed; `err`
};
struct SharedRewriteResult {
  SharedRewrite outcome = SharedRewrite::kFailed;
  int err = 0;
  std::string problem;  // "<path> is a symbolic link", "<path> (owner ncop, mode 0644) cannot be written by this user"
};
SharedRewriteResult RewriteSharedFile(const Directory& dir, const std::string& name, std::string_view bytes);
// Gives a file this run just made in `dir` (under a name of its own, before
// it is renamed into place) the directory's group (by root: its owner too)
// and read permission for all and write permission for each class that may
// write the directory.
bool MakeShared(const Directory& dir, const std::string& name, int* err);
mode_t SharedFileModeFor(mode_t dir_mode);

// True when some process holds an flock on the file named (a regular file,
// not followed when a link), or it cannot be opened to find out: its owner
// may still be using it.
bool NameIsLocked(const Directory& dir, const std::string& name);
// Opens `name` in `dir` (a regular file, not followed) and takes an flock on
// it without waiting; -1 when it cannot.
int OpenAndLock(const Directory& dir, const std::string& name);
