/*
 * Exercises the raw file calls on real directory entries. The tests lay out files, links, FIFOs
 * and directories through `site` with host paths, then call the functions with backslash paths for
 * the same places. A refusal is checked by its errno, and `err` is read only after a call that
 * failed, since nothing resets it between calls.
 */
#include "platform/raw_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/tool_runner.h"

using RawFileTest = SiteRootTest;

TEST_F(RawFileTest, WholeFilesAreReadAsBytesWithinTheLimit) {
  // 70000 letters and a ten-byte tail holding CR LF and 0x1A, which a text reader might alter or
  // take for the end. A limit of exactly 70010 passes and 70009 is refused.
  std::string bytes(70000, 'a');
  bytes += "\r\n\x1a\r\nafter";
  site.Write("q/1.txt", bytes);
  std::string got;
  int err = 0;
  ASSERT_TRUE(ReadRegularFile("\\q\\1.txt", bytes.size(), &got, &err));
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(ReadRegularFile("\\q\\1.txt", bytes.size() - 1, &got, &err));
  EXPECT_EQ(err, EFBIG);
  EXPECT_FALSE(ReadRegularFile("\\q\\2.txt", 100, &got, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(RawFileTest, LinksFifosAndDirectoriesAreNotReadAsQueueFiles) {
  site.Write("secret", "not for mailing");
  site.MakeDir("q");
  // The link's target is an ordinary readable file, so the refusal can come only from the link
  // itself.
  ASSERT_EQ(symlink(site.Path("secret").c_str(), site.Path("q/1.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(site.Path("q/2.txt").c_str(), 0600), 0);
  site.MakeDir("q/3.txt");
  std::string got;
  int err = 0;
  EXPECT_FALSE(ReadRegularFile("\\q\\1.txt", 100, &got, &err));
  EXPECT_EQ(err, ELOOP);
  EXPECT_FALSE(ReadRegularFile("\\q\\2.txt", 100, &got, &err));  // and does not wait for a writer
  EXPECT_EQ(err, EINVAL);
  EXPECT_FALSE(ReadRegularFile("\\q\\3.txt", 100, &got, &err));
  EXPECT_EQ(err, EINVAL);
}

TEST_F(RawFileTest, ListingGivesNamesAsSpelt) {
  site.Write("q/42.WRK", "");
  site.Write("q/42.txt", "");
  site.MakeDir("q/held");
  std::vector<std::string> names;
  int err = 0;
  ASSERT_TRUE(ListDirectory("\\q\\", &names, &err));
  // A directory has no promised order, so the names are sorted first; 'W' (0x57) comes before 't'
  // (0x74).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"42.WRK", "42.txt", "held"}));
  names.clear();
  EXPECT_FALSE(ListDirectory("\\none\\", &names, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(RawFileTest, MovingNeverReplacesAFile) {
  site.Write("q/1.wrk", "new");
  site.Write("q/held/1.wrk", "old");
  int err = 0;
  EXPECT_FALSE(MoveWithoutReplacing("\\q\\1.wrk", "\\q\\held\\1.wrk", &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(site.Read("q/held/1.wrk"), "old");
  EXPECT_EQ(site.Read("q/1.wrk"), "new");
  EXPECT_TRUE(MoveWithoutReplacing("\\q\\1.wrk", "\\q\\held\\1-1.wrk", &err));
  EXPECT_EQ(site.Read("q/held/1-1.wrk"), "new");
  EXPECT_FALSE(site.Exists("q/1.wrk"));
}

TEST_F(RawFileTest, HeldDirectoryIsMadeOnceAndAFileInItsPlaceIsRefused) {
  site.MakeDir("q");
  int err = 0;
  EXPECT_TRUE(MakeDirectoryIfMissing("\\q\\held", &err));
  EXPECT_TRUE(MakeDirectoryIfMissing("\\q\\held", &err));
  site.Write("q/file", "");
  EXPECT_FALSE(MakeDirectoryIfMissing("\\q\\file", &err));
  EXPECT_EQ(err, ENOTDIR);
}

TEST_F(RawFileTest, OneHolderOfALockFileAtATime) {
  site.MakeDir("q");
  FileLock first, second;
  int err = 0;
  ASSERT_EQ(TryLockFile("\\q\\deliver.lock", first, &err), LockOutcome::kLocked);
  // Both attempts come from one process, so the lock must not belong to the process as fcntl
  // record locks do: those would be granted again here.
  EXPECT_EQ(TryLockFile("\\q\\deliver.lock", second, &err), LockOutcome::kBusy);
  EXPECT_EQ(second.fd, -1);
  ReleaseFileLock(first);
  EXPECT_EQ(TryLockFile("\\q\\deliver.lock", second, &err), LockOutcome::kLocked);
  ReleaseFileLock(second);
  EXPECT_TRUE(site.Exists("q/deliver.lock"));
  EXPECT_EQ(TryLockFile("\\none\\deliver.lock", first, &err), LockOutcome::kFailed);
  EXPECT_EQ(err, ENOENT);
}
