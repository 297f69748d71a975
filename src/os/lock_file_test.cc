/*
 * Runs the lock and shared-file functions against real files below the fixture's site root, with
 * second descriptors, a thread and a forked child as rival holders. Each test lays out a directory
 * q, opens it and calls the code under test, then checks results such as the outcome, mode,
 * contents or lock state. Where a test sets the directory's mode, it does so before Open, because
 * the permissions wanted are worked out from the status kept in Directory.
 */
#include "os/lock_file.h"
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/tool_runner.h"

namespace {

using LockFileTest = SiteRootTest;

// WaitForLock calls the callback on the thread that called TakeLock, so a plain int is enough.
int g_notices = 0;
void CountNotice() { ++g_notices; }

Directory Open(const char* dos) {
  Directory dir;
  int err = 0;
  EXPECT_TRUE(OpenDirectory(dos, dir, &err)) << dos << ": " << err;
  return dir;
}

// Zeroed first, so a failed lstat yields zeros instead of stack garbage; a link is described
// itself, not its target.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

}  // namespace

TEST_F(LockFileTest, ABusyLockIsWaitedForWithOneNoticeAfterASecond) {
  site.MakeDir("q");
  int other = open(site.Path("q/queue.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  // Closing the only descriptor of the open file drops its flock. 1400 ms lies past the one-second
  // notice and well inside the ten-second limit; the 1300 ms checked below allows for the thread
  // starting its sleep before the clock is read.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    close(other);
  });
  g_notices = 0;
  const Directory q = Open("\\q\\");
  LockFile lock;
  const auto start = std::chrono::steady_clock::now();
  const LockAttempt a = TakeLock(q, kQueueLockName, std::chrono::seconds(10), CountNotice, lock);
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  ASSERT_EQ(a.outcome, LockOutcome::kLocked) << a.problem << a.err;
  EXPECT_TRUE(lock.held);
  EXPECT_EQ(g_notices, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(1300));

  // Held: a second taker would wait; released, it is free at once and silently.
  int probe = open(site.Path("q/queue.lock").c_str(), O_RDONLY);
  // flock belongs to the open file, not the process, so this separately opened descriptor
  // conflicts with the lock even within one process.
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  ReleaseLock(lock);
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
  // The probe now holds the lock itself; left open, it would make the next TakeLock wait out its
  // limit.
  close(probe);
  g_notices = 0;
  EXPECT_EQ(TakeLock(q, kQueueLockName, std::chrono::seconds(10), CountNotice, lock).outcome, LockOutcome::kLocked);
  EXPECT_EQ(g_notices, 0);
  ReleaseLock(lock);
}

// A holder that never lets go holds nobody up for longer than the limit; the
// line can name it.
TEST_F(LockFileTest, TheWaitIsBoundedAndTheHolderNamed) {
  site.MakeDir("q");
  const Directory q = Open("\\q\\");
  LockFile first, second;
  // A zero wait still tries flock once, since the limit is checked after the attempt. This call
  // also makes the file that the child opens.
  ASSERT_EQ(TakeLock(q, kDeliverLockName, std::chrono::milliseconds(0), nullptr, first).outcome,
            LockOutcome::kLocked);
  const pid_t holder = fork();
  if (holder == 0) {
    int fd = open(site.Path("q/deliver.lock").c_str(), O_RDONLY);
    // The child shares the parent's open file through the inherited descriptor, so it drops that
    // lock before locking through its own. It has to take the lock itself for /proc/locks to list
    // its process id.
    ReleaseLock(first);
    flock(fd, LOCK_EX);
    pause();
    _exit(0);
  }
  ReleaseLock(first);
  // Gives the child time to get the lock; were it still free, the call below would succeed instead
  // of ending as busy.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  const LockAttempt a = TakeLock(q, kDeliverLockName, std::chrono::milliseconds(300), nullptr, second);
  const auto waited = std::chrono::steady_clock::now() - start;
  kill(holder, SIGKILL);
  // Once the child is reaped its descriptors are closed and its lock is gone, which the final
  // zero-wait TakeLock relies on.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(a.outcome, LockOutcome::kBusy);
  EXPECT_EQ(second.fd, -1);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(a.path, site.Path("q/deliver.lock"));
  EXPECT_NE(a.holder.find("process " + std::to_string(holder)), std::string::npos) << a.holder;
  EXPECT_EQ(TakeLock(q, kDeliverLockName, std::chrono::milliseconds(0), nullptr, second).outcome,
            LockOutcome::kLocked);
  ReleaseLock(second);
}

// Whoever may write into the directory may open the lock; nobody else, whatever the umask.
TEST_F(LockFileTest, TheLockFileIsOpenToThoseWhoMayWriteTheDirectory) {
  // This mask would strip the group and other bits from a newly created file, so the wider modes
  // below can come only from the fchmod after creation.
  const mode_t old = umask(077);
  struct Case { mode_t dir; mode_t lock; };
  // For 01775, owner and group may write, giving 0600 | 0060 = 0660; others may only read and
  // search, so they get nothing.
  for (const Case& c : {Case{0700, 0600}, {0755, 0600}, {01770, 0660}, {01775, 0660}, {01777, 0666}}) {
    site.Remove("q");
    site.MakeDir("q");
    chmod(site.Path("q").c_str(), c.dir);
    const Directory q = Open("\\q\\");
    LockFile lock;
    const LockAttempt a = TakeLock(q, kQueueLockName, std::chrono::seconds(1), nullptr, lock);
    ASSERT_EQ(a.outcome, LockOutcome::kLocked) << std::oct << c.dir << a.problem;
    ReleaseLock(lock);
    EXPECT_EQ(StatOf(site.Path("q/queue.lock")).st_mode & 07777, c.lock) << std::oct << c.dir;
    EXPECT_EQ(StatOf(site.Path("q/queue.lock")).st_gid, StatOf(site.Path("q")).st_gid);
  }
  umask(old);
}

// An existing lock file of this user gets the permissions the directory's
// writers need and keeps every one it has; while the directory is read-only
// nothing is taken away.
TEST_F(LockFileTest, AnExistingLockFileIsOnlyEverGivenMorePermissions) {
  struct Case { mode_t dir, before, after; };
  // For 01770 and 0644 the result is 0644 | 0660 = 0664. Under 0755 the extra bits of 0666 stay.
  // 0555 has no writing class, so no permission is wanted and even mode 0000 is left alone.
  for (const Case& c : {Case{01770, 0600, 0660}, {01770, 0644, 0664}, {0755, 0666, 0666}, {0555, 0600, 0600},
                        {0555, 0000, 0000}}) {
    site.Remove("q");
    site.MakeDir("q");
    site.Write("q/queue.lock", "");
    chmod(site.Path("q/queue.lock").c_str(), c.before);
    chmod(site.Path("q").c_str(), c.dir);
    const Directory q = Open("\\q\\");
    LockFile lock;
    // The outcome goes unchecked because an ordinary user cannot open the mode 0000 file;
    // ReleaseLock does nothing when no descriptor was stored.
    TakeLock(q, kQueueLockName, std::chrono::seconds(1), nullptr, lock);
    ReleaseLock(lock);
    EXPECT_EQ(StatOf(site.Path("q/queue.lock")).st_mode & 07777, c.after)
        << std::oct << c.dir << " " << c.before;
    // Without write permission on the directory, an ordinary user could not remove its entries in
    // the next round.
    chmod(site.Path("q").c_str(), 0755);
  }
}

TEST_F(LockFileTest, ALockFileThatIsNoPlainFileIsRefusedWithWhatToRun) {
  site.Write("target", "x");
  struct Case { const char* what; LockOutcome outcome; };
  // The link fails at open through O_NOFOLLOW. The other three are opened, the directory for
  // reading only, and then refused by file type or by a link count of 2.
  for (const Case& c : {Case{"symlink", LockOutcome::kUnusable}, {"fifo", LockOutcome::kUnusable},
                        {"directory", LockOutcome::kUnusable}, {"hard link", LockOutcome::kUnusable}}) {
    site.Remove("q");
    site.MakeDir("q");
    chmod(site.Path("q").c_str(), 01777);
    const std::string path = site.Path("q/queue.lock");
    const std::string what = c.what;
    if (what == "symlink") {
      ASSERT_EQ(symlink("../target", path.c_str()), 0);
    }
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (what == "directory") site.MakeDir("q/queue.lock");
    if (what == "hard link") {
      // 0600 is narrower than the 0666 wanted in a 01777 directory, so the mode check after the
      // loop would catch a chmod made before the link count is examined.
      chmod(site.Path("target").c_str(), 0600);
      ASSERT_EQ(link(site.Path("target").c_str(), path.c_str()), 0);
    }
    const Directory q = Open("\\q\\");
    LockFile lock;
    const LockAttempt a = TakeLock(q, kQueueLockName, std::chrono::seconds(5), nullptr, lock);
    EXPECT_EQ(a.outcome, c.outcome) << what;
    EXPECT_EQ(lock.fd, -1) << what;
    EXPECT_NE(a.problem.find(path), std::string::npos) << a.problem;
    EXPECT_NE(a.problem.find("rm " + path), std::string::npos) << a.problem;
  }
  // The hard link's file keeps its mode and contents: opening the lock to the
  // directory's writers must not open the file.
  EXPECT_EQ(StatOf(site.Path("target")).st_mode & 07777, 0600u);
  EXPECT_EQ(site.Read("target"), "x");
}

// A counter every writer of the queue rewrites in place: the new bytes
// whole (a longer old value cut), and the permissions the directory's
// writers need added; anything but a plain file with one name is refused
// untouched, a missing one left to the caller to make.
TEST_F(LockFileTest, ASharedFileIsRewrittenInPlaceAndOnlyAPlainOne) {
  site.MakeDir("q");
  chmod(site.Path("q").c_str(), 01770);
  site.Write("q/count", "12345678\r\n");
  chmod(site.Path("q/count").c_str(), 0644);
  const Directory q = Open("\\q\\");
  const struct stat before = StatOf(site.Path("q/count"));
  // Ten bytes become three. Without the cut after the write, the file would read "9\r\n45678\r\n".
  SharedRewriteResult r = RewriteSharedFile(q, "count", "9\r\n");
  EXPECT_EQ(r.outcome, SharedRewrite::kDone) << r.problem;
  EXPECT_EQ(site.Read("q/count"), "9\r\n");
  EXPECT_EQ(StatOf(site.Path("q/count")).st_ino, before.st_ino);  // the same file, not a new one
  // The old 0644 combined with the 0660 that a 01770 directory calls for.
  EXPECT_EQ(StatOf(site.Path("q/count")).st_mode & 07777, 0664u);
  EXPECT_EQ(RewriteSharedFile(q, "missing", "1\r\n").outcome, SharedRewrite::kMissing);

  site.Write("target", "x");
  struct Case { const char* what; const char* said; };
  for (const Case& c : {Case{"symlink", " is a symbolic link"}, {"fifo", " is not a regular file"},
                        {"directory", " is not a regular file"}, {"hard link", " has another name (a hard link)"}}) {
    const std::string what = c.what;
    const std::string path = site.Path("q/planted");
    site.Remove("q/planted");
    if (what == "symlink") {
      ASSERT_EQ(symlink(site.Path("target").c_str(), path.c_str()), 0);
    }
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    }
    if (what == "directory") site.MakeDir("q/planted");
    if (what == "hard link") {
      ASSERT_EQ(link(site.Path("target").c_str(), path.c_str()), 0);
    }
    // The first three kinds are refused by the look at the name before any open; the hard link
    // passes as a regular file and is caught by its link count, before a byte is written.
    r = RewriteSharedFile(q, "planted", "1\r\n");
    EXPECT_EQ(r.outcome, SharedRewrite::kRefused) << what;
    EXPECT_EQ(r.problem, path + c.said) << what;
  }
  EXPECT_EQ(site.Read("target"), "x");
}
