/*
 * Drives LockQueue on a real directory and inspects the lock file it leaves: who waits, which mode
 * the file gets, and what is refused in its place. Contention comes from a second descriptor in
 * the same process, which works because flock belongs to the open file and not to the process.
 */
#include "platform/queue_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/tool_runner.h"

namespace {

using QueueLockTest = SiteRootTest;

// A global, because the notice callback is a plain function pointer and can carry no state; tests
// reset it before counting.
int g_notices = 0;
void CountNotice() { ++g_notices; }

}  // namespace

TEST_F(QueueLockTest, ABusyLockIsWaitedForWithOneNoticeAfterASecond) {
  site.MakeDir("q");
  int other = open(site.Path("q/queue.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::thread release([other] {
    // Past the one-second notice, so the wait goes through both the polling and the blocking part
    // of LockQueue. Closing the descriptor is what releases the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    close(other);
  });
  g_notices = 0;
  QueueLock lock;
  int err = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(LockQueue("\\q\\", lock, CountNotice, &err));
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_TRUE(lock.held);
  EXPECT_EQ(g_notices, 1);
  // The clock starts after the thread does, so the wait may measure a little under 1400 ms; 100 ms
  // are allowed for that.
  EXPECT_GE(waited, std::chrono::milliseconds(1300));

  // Held: a second taker would wait; released, it is free at once and silently.
  int probe = open(site.Path("q/queue.lock").c_str(), O_RDONLY);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
  UnlockQueue(lock);
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
  close(probe);
  g_notices = 0;
  ASSERT_TRUE(LockQueue("\\q\\", lock, CountNotice, &err));
  EXPECT_EQ(g_notices, 0);
  UnlockQueue(lock);
}

// Whoever may write into the directory may open the lock; nobody else, whatever the umask.
TEST_F(QueueLockTest, TheLockFileIsOpenToThoseWhoMayWriteTheDirectory) {
  // This umask would strip all group and other bits, so the wider modes below can only come from
  // the explicit change after creation. Directory 0770 gives 0660, while 0755 gives 0600, since
  // its group may read but not write.
  const mode_t old = umask(077);
  struct Case { mode_t dir; mode_t lock; };
  for (const Case& c : {Case{0700, 0600}, {0755, 0600}, {0770, 0660}, {0775, 0660}, {01777, 0666}}) {
    // A new directory each round makes LockQueue create the file anew.
    site.Remove("q");
    site.MakeDir("q");
    chmod(site.Path("q").c_str(), c.dir);
    QueueLock lock;
    int err = 0;
    ASSERT_TRUE(LockQueue("\\q\\", lock, nullptr, &err)) << std::oct << c.dir;
    UnlockQueue(lock);
    struct stat st;
    ASSERT_EQ(stat(site.Path("q/queue.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lock) << std::oct << c.dir;
  }
  umask(old);
}

TEST_F(QueueLockTest, ALockFileThatIsNoPlainFileIsRefused) {
  site.MakeDir("q");
  site.Write("target", "x");
  struct Case { const char* what; int err; };
  // Each refusal has its own origin: O_NOFOLLOW stops at the symlink with ELOOP, the FIFO and the
  // directory fail the regular-file check with EINVAL, and a missing directory already fails the
  // stat made before any open.
  for (const Case& c : {Case{"symlink", ELOOP}, {"fifo", EINVAL}, {"directory", EINVAL}, {"missing directory", ENOENT}}) {
    site.Remove("q");
    site.MakeDir("q");
    const std::string path = site.Path("q/queue.lock");
    const std::string what = c.what;
    if (what == "symlink") {
      ASSERT_EQ(symlink("../target", path.c_str()), 0);
    }
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (what == "directory") site.MakeDir("q/queue.lock");
    if (what == "missing directory") site.Remove("q");
    QueueLock lock;
    int err = 0;
    EXPECT_FALSE(LockQueue("\\q\\", lock, nullptr, &err)) << what;
    EXPECT_EQ(err, c.err) << what;
    EXPECT_EQ(lock.fd, -1) << what;
  }
  // The symlink's target must not have been written or emptied on the way.
  EXPECT_EQ(site.Read("target"), "x");
}

// A queue.lock that is a second name of another file of the operator (a hard
// link someone made) keeps that file's mode: opening the lock to the
// directory's writers must not open the file.
TEST_F(QueueLockTest, AHardLinkInTheLocksPlaceKeepsItsFilesMode) {
  site.MakeDir("q");
  chmod(site.Path("q").c_str(), 01777);
  site.Write("private", "secret");
  chmod(site.Path("private").c_str(), 0600);
  ASSERT_EQ(link(site.Path("private").c_str(), site.Path("q/queue.lock").c_str()), 0);
  QueueLock lock;
  int err = 0;
  // The lock is still taken; only the mode change is withheld, because the link count is 2.
  // Without that check the 01777 directory would turn the private file's 0600 into 0666.
  ASSERT_TRUE(LockQueue("\\q\\", lock, nullptr, &err));
  UnlockQueue(lock);
  struct stat st;
  ASSERT_EQ(stat(site.Path("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(site.Read("private"), "secret");
}
