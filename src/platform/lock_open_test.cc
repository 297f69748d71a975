/*
 * Checks which access mode OpenForLocking ends up with, by asking the kernel about the descriptor
 * it returns. One test covers writable, missing, newly made and directory targets; the other needs
 * a second user, for whom the file is readable only.
 */
#include "platform/lock_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/other_user.h"
#include "support/tool_runner.h"

using LockOpenTest = SiteRootTest;

namespace {

// F_GETFL mixes the access mode with other status flags; the mask leaves a value that compares
// with O_RDWR or O_RDONLY.
int AccessMode(int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; }

}  // namespace

// Open for writing where that is allowed (flock over NFS needs it), for
// reading where only that is; never created unless asked.
TEST_F(LockOpenTest, WritableWhereAllowedReadOnlyWhereNot) {
  site.Write("lock", "");
  int fd = OpenForLocking(site.Path("lock"), O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AccessMode(fd), O_RDWR);
  close(fd);

  EXPECT_EQ(OpenForLocking(site.Path("missing"), O_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(site.Exists("missing"));
  fd = OpenForLocking(site.Path("made"), O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AccessMode(fd), O_RDWR);
  close(fd);

  site.MakeDir("dir");
  // Opening a directory for writing fails with EISDIR, even for root, so this reaches the
  // read-only retry without a second user.
  fd = OpenForLocking(site.Path("dir"), O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AccessMode(fd), O_RDONLY);
  close(fd);
}

TEST_F(LockOpenTest, AnotherUsersReadableLockIsOpenedReadOnly) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  chmod(site.root().c_str(), 0755);
  site.Write("lock", "");
  // 0644 refuses the other user's first open with EACCES and allows the second.
  chmod(site.Path("lock").c_str(), 0644);
  const std::string path = site.Path("lock");
  EXPECT_TRUE(other.As([&] {
    int fd = OpenForLocking(path, O_CLOEXEC);
    bool ok = fd >= 0 && AccessMode(fd) == O_RDONLY;
    if (fd >= 0) close(fd);
    return ok;
  }));
}
