/*
 * Checks the directory layer against real files, links, FIFOs and directories made through the
 * fixture's `site`. The tests mostly open a directory by its DOS path with Open, act on names
 * through it, then compare both the errno and what is left on disk. Refusals matter as much as
 * successes: a refused call must give the expected errno, and where contents are at stake they are
 * read back to show that nothing was replaced. Some tests change process-wide state, the umask or
 * the SIGPIPE handling, and put it back before they end.
 */
#include "os/directory.h"
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <atomic>

#include "support/tool_runner.h"

namespace {

using DirectoryTest = SiteRootTest;

// A failure is recorded with its path and errno but does not stop the test, because a fatal gtest
// assertion cannot be used in a function that returns a value.
Directory Open(const char* dos) {
  Directory dir;
  int err = 0;
  EXPECT_TRUE(OpenDirectory(dos, dir, &err)) << dos << ": " << err;
  return dir;
}

}  // namespace

TEST_F(DirectoryTest, WholeFilesAreReadAsBytesWithinTheLimit) {
  // With the 10 bytes added below this makes 70010, more than the 65536 that ReadToEnd takes at a
  // time, so the chunks have to be joined correctly. The line ends and the control byte must come
  // back unchanged.
  std::string bytes(70000, 'a');
  bytes += "\r\n\x1a\r\nafter";
  site.Write("q/1.txt", bytes);
  const Directory q = Open("\\q\\");
  std::string got;
  struct stat st;
  int err = 0;
  ASSERT_TRUE(ReadRegularFile(q, "1.txt", bytes.size(), &got, &st, &err));
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(st.st_nlink, 1u);
  // A limit of 70009 is one byte short. The null `st` also covers the case where the caller does
  // not want the file's state.
  EXPECT_FALSE(ReadRegularFile(q, "1.txt", bytes.size() - 1, &got, nullptr, &err));
  EXPECT_EQ(err, EFBIG);
  EXPECT_FALSE(ReadRegularFile(q, "2.txt", 100, &got, nullptr, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(DirectoryTest, LinksFifosAndDirectoriesAreNotReadAsQueueFiles) {
  site.Write("secret", "not for mailing");
  site.MakeDir("q");
  ASSERT_EQ(symlink(site.Path("secret").c_str(), site.Path("q/1.txt").c_str()), 0);
  // No process opens the other end, so a blocking open would hang the test here.
  ASSERT_EQ(mkfifo(site.Path("q/2.txt").c_str(), 0600), 0);
  site.MakeDir("q/3.txt");
  const Directory q = Open("\\q\\");
  std::string got;
  int err = 0;
  EXPECT_FALSE(ReadRegularFile(q, "1.txt", 100, &got, nullptr, &err));
  EXPECT_EQ(err, ELOOP);
  EXPECT_FALSE(ReadRegularFile(q, "2.txt", 100, &got, nullptr, &err));  // and does not wait for a writer
  EXPECT_EQ(err, EINVAL);
  EXPECT_FALSE(ReadRegularFile(q, "3.txt", 100, &got, nullptr, &err));
  EXPECT_EQ(err, EINVAL);
}

TEST_F(DirectoryTest, ListingGivesNamesAsSpelt) {
  site.Write("q/42.WRK", "");
  site.Write("q/42.txt", "");
  site.MakeDir("q/held");
  const Directory q = Open("\\q\\");
  std::vector<std::string> names;
  int err = 0;
  ASSERT_TRUE(ListNames(q, &names, &err));
  // readdir promises no order, so both lists are sorted before comparing. Sorting goes by byte
  // value: "42.WRK" comes before "42.txt" as 'W' is less than 't', but in lower case "42.txt"
  // comes first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"42.WRK", "42.txt", "held"}));
  std::vector<std::string> lower = LowerCaseNames(q);
  std::sort(lower.begin(), lower.end());
  EXPECT_EQ(lower, (std::vector<std::string>{"42.txt", "42.wrk", "held"}));
  Directory none;
  EXPECT_FALSE(OpenDirectory("\\none\\", none, &err));
  EXPECT_EQ(err, ENOENT);
}

// A directory opened once stays the one used, whatever is renamed meanwhile;
// a link in a directory's place is never opened as one.
TEST_F(DirectoryTest, ADirectoryIsUsedThroughItsDescriptor) {
  site.MakeDir("q");
  site.MakeDir("elsewhere");
  const Directory q = Open("\\q\\");
  // The descriptor in `q` stays with the renamed directory, while the path `q` now leads to a
  // link. The file written below must therefore land in "moved".
  ASSERT_EQ(rename(site.Path("q").c_str(), site.Path("moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", site.Path("q").c_str()), 0);
  int err = 0;
  ASSERT_TRUE(WriteNewFileDurably(q, "1.txt", "text", 0644, &err));
  EXPECT_EQ(site.Read("moved/1.txt"), "text");
  EXPECT_EQ(site.List("elsewhere"), std::vector<std::string>{});
  Directory through_link;
  EXPECT_FALSE(OpenDirectory("\\q\\", through_link, &err));
  // Opening a link with both O_DIRECTORY and O_NOFOLLOW may be refused with either errno, so both
  // are accepted.
  EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << err;
  const Directory root = Open("\\");
  // A nonzero create mode changes nothing here: a directory is made only after ENOENT, and the
  // link exists.
  EXPECT_FALSE(OpenSubdirectory(root, "q", 0750, through_link, &err));
  EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << err;
}

TEST_F(DirectoryTest, NewFilesHaveTheirModeWhateverTheUmaskAndNeverReplaceOne) {
  site.MakeDir("q");
  const Directory q = Open("\\q\\");
  // This umask would cut 0644 down to 0600, so finding 0644 below shows that the fchmod took
  // effect. The umask belongs to the whole process and is restored right after the call.
  const mode_t old = umask(077);
  int err = 0;
  ASSERT_TRUE(WriteNewFileDurably(q, "a", "1", 0644, &err));
  umask(old);
  struct stat st;
  ASSERT_TRUE(StatName(q, "a", &st, &err));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(WriteNewFileDurably(q, "a", "2", 0644, &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(site.Read("q/a"), "1");
  // The link dangles, so an open that followed it would create "b".
  ASSERT_EQ(symlink("b", site.Path("q/link").c_str()), 0);
  EXPECT_FALSE(WriteNewFileDurably(q, "link", "2", 0644, &err));  // never through a link
  EXPECT_FALSE(site.Exists("q/b"));
}

TEST_F(DirectoryTest, MovingAndLinkingNeverReplaceAFile) {
  site.Write("q/1.wrk", "new");
  site.Write("q/held/1.wrk", "old");
  const Directory q = Open("\\q\\");
  Directory held;
  int err = 0;
  // A create mode of 0 only opens; "held" already exists because a file was written into it.
  ASSERT_TRUE(OpenSubdirectory(q, "held", 0, held, &err));
  EXPECT_FALSE(MoveWithoutReplacing(q, "1.wrk", held, "1.wrk", &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(site.Read("q/held/1.wrk"), "old");
  EXPECT_EQ(site.Read("q/1.wrk"), "new");
  // The same source under a free name succeeds, which shows that the refusal above came from the
  // taken name alone.
  EXPECT_TRUE(MoveWithoutReplacing(q, "1.wrk", held, "1-1.wrk", &err));
  EXPECT_EQ(site.Read("q/held/1-1.wrk"), "new");
  EXPECT_FALSE(site.Exists("q/1.wrk"));

  site.Write("q/2.txt.tmp", "mine");
  site.Write("q/2.txt", "theirs");
  EXPECT_FALSE(LinkWithoutReplacing(q, "2.txt.tmp", "2.txt", &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(site.Read("q/2.txt"), "theirs");
  EXPECT_TRUE(LinkWithoutReplacing(q, "2.txt.tmp", "3.txt", &err));
  EXPECT_EQ(site.Read("q/3.txt"), "mine");
  // Holds where the file system has hard links; the rename fallback would have removed this name.
  EXPECT_TRUE(site.Exists("q/2.txt.tmp"));
}

TEST_F(DirectoryTest, HeldDirectoryIsMadeOnceAndAFileInItsPlaceIsRefused) {
  site.MakeDir("q");
  const Directory q = Open("\\q\\");
  Directory held;
  int err = 0;
  EXPECT_TRUE(OpenSubdirectory(q, "held", 0750, held, &err));
  // The second call finds the directory made by the first. Assigning into `held` again closes the
  // descriptor it held before.
  EXPECT_TRUE(OpenSubdirectory(q, "held", 0750, held, &err));
  site.Write("q/file", "");
  EXPECT_FALSE(OpenSubdirectory(q, "file", 0750, held, &err));
  EXPECT_EQ(err, ENOTDIR);
  // With a create mode of 0 a missing name stays missing and ENOENT is passed on.
  EXPECT_FALSE(OpenSubdirectory(q, "missing", 0, held, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(DirectoryTest, ASharedDirectoryNeedsTheStickyBit) {
  struct Case { mode_t mode; bool others, unsticky; };
  // Group or other write permission alone makes `others` true: 0730 counts through its group bit,
  // 0707 through the last digit. The sticky bit clears only the second answer, so 01770 gives true
  // and false, and 01755 gives false for both.
  for (const Case& c : {Case{0700, false, false}, {0755, false, false}, {0770, true, true}, {0730, true, true},
                        {0707, true, true}, {01770, true, false}, {01777, true, false}, {01755, false, false}}) {
    struct stat st {};
    // Both functions look at the mode bits alone, so a hand-made stat is enough.
    st.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(OthersMayWrite(st), c.others) << std::oct << c.mode;
    EXPECT_EQ(SharedWithoutStickyBit(st), c.unsticky) << std::oct << c.mode;
  }
}

TEST_F(DirectoryTest, CreatingForWritingMakesOrEmptiesOnlyARegularFile) {
  site.Write("q/old", "old contents");
  site.Write("secret", "keep");
  ASSERT_EQ(symlink(site.Path("secret").c_str(), site.Path("q/link").c_str()), 0);
  ASSERT_EQ(mkfifo(site.Path("q/fifo").c_str(), 0600), 0);
  site.MakeDir("q/dir");
  const Directory q = Open("\\q\\");
  struct Case { const char* name; NewFile how; int refused; };  // refused 0: created
  // The refusals come from the open itself: O_EXCL gives EEXIST, O_NOFOLLOW gives ELOOP, and a
  // directory cannot be opened for writing.
  for (const Case& c : {Case{"new", {}, 0}, Case{"old", {}, 0}, Case{"old", {.exclusive = true}, EEXIST},
                        Case{"link", {}, ELOOP}, Case{"fifo", {}, ENXIO},  // nobody reads it, and it does not wait
                        Case{"dir", {}, EISDIR}, Case{"missing/x", {}, ENOENT}}) {
    int err = 0;
    const int fd = CreateForWriting(q, c.name, c.how, &err);
    if (c.refused) {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(err, c.refused) << c.name;
      continue;
    }
    ASSERT_GE(fd, 0) << c.name << ": " << err;
    EXPECT_TRUE(WriteAll(fd, "written", &err));
    EXPECT_TRUE(SyncFile(fd, &err));
    EXPECT_TRUE(CloseFile(fd, &err));
    // For "old" this also proves the emptying: without it the 7 new bytes would leave the tail of
    // the 12 old ones, giving "writtentents".
    EXPECT_EQ(site.Read(std::string("q/") + c.name), "written") << c.name;
  }
  // The link's target must be untouched, neither emptied nor written.
  EXPECT_EQ(site.Read("secret"), "keep");
}

TEST_F(DirectoryTest, AnExactModeHoldsWhateverTheUmask) {
  site.MakeDir("q");
  const Directory q = Open("\\q\\");
  const mode_t old = umask(002);
  int err = 0;
  const int exact = CreateForWriting(q, "exact", {.exclusive = true, .mode = 0644, .exact_mode = true}, &err);
  // Made without `exact_mode`, so the umask applies: 0666 without the 002 bit is 0664.
  const int masked = CreateForWriting(q, "masked", {.exclusive = true, .mode = 0666}, &err);
  umask(old);
  ASSERT_GE(exact, 0);
  ASSERT_GE(masked, 0);
  EXPECT_TRUE(CloseFile(exact, &err));
  EXPECT_TRUE(CloseFile(masked, &err));
  struct stat st;
  ASSERT_TRUE(StatName(q, "exact", &st, &err));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_TRUE(StatName(q, "masked", &st, &err));
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(DirectoryTest, TheOperatorsFilesAreOpenedByPathWithoutWaitingForAFifo) {
  site.Write("body", "text");
  ASSERT_EQ(symlink(site.Path("body").c_str(), site.Path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(site.Path("fifo").c_str(), 0600), 0);
  site.MakeDir("dir");
  int err = 0;
  for (const char* name : {"body", "link", "fifo"}) {
    const int fd = OpenPathForReading(site.Path(name), &err);
    ASSERT_GE(fd, 0) << name << ": " << err;
    char bytes[16];
    // Starts at a value the read cannot give, so the 0 expected for the FIFO must have been stored
    // by ReadSome.
    std::size_t got = 99;
    EXPECT_TRUE(ReadSome(fd, bytes, sizeof bytes, &got, &err)) << name;
    // The FIFO has no writer, so its read reports the end at once instead of blocking.
    EXPECT_EQ(std::string(bytes, got), std::string(name) == "fifo" ? "" : "text") << name;
    EXPECT_TRUE(CloseFile(fd, &err));
  }
  EXPECT_EQ(OpenPathForReading(site.Path("dir"), &err), -1);
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(OpenPathForReading(site.Path("missing"), &err), -1);
  EXPECT_EQ(err, ENOENT);
}

TEST_F(DirectoryTest, DescriptorFailuresComeBackAsTheirErrno) {
  int err = 0;
  // Writes to this device fail with ENOSPC, which stands in for a full disk. The check is skipped
  // where it cannot be opened.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) {
    EXPECT_FALSE(WriteAll(full, "x", &err));
    EXPECT_EQ(err, ENOSPC);
    close(full);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char byte;
  std::size_t got = 0;
  EXPECT_FALSE(ReadSome(fds[1], &byte, 1, &got, &err));  // the write end
  EXPECT_EQ(err, EBADF);
  ASSERT_TRUE(CloseFile(fds[0], &err));
  // By default, writing to a pipe without a reader kills the process with SIGPIPE; once that is
  // ignored, write returns EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(WriteAll(fds[1], "x", &err));
  EXPECT_EQ(err, EPIPE);
  signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(CloseFile(fds[1], &err));
  // The descriptor was just closed and nothing has been opened since, so its number is invalid and
  // gives EBADF.
  EXPECT_FALSE(CloseFile(fds[1], &err));
  EXPECT_EQ(err, EBADF);
}

TEST_F(DirectoryTest, ADuplicateOutlivesTheDirectoryItWasMadeFrom) {
  site.MakeDir("q");
  Directory copy;
  FileIdentity first;
  int err = 0;
  {
    // `q` closes its descriptor at the end of this block, so what follows works through the copy
    // alone.
    const Directory q = Open("\\q\\");
    ASSERT_TRUE(DuplicateDirectory(q, copy, &err));
    first = IdentityOfDescriptor(q.fd);
  }
  // Checked before the comparison, because two unknown identities would also be equal.
  EXPECT_TRUE(first.known);
  EXPECT_EQ(IdentityOfDescriptor(copy.fd), first);
  EXPECT_EQ(copy.host, site.Path("q"));
  ASSERT_TRUE(WriteNewFileDurably(copy, "1.txt", "text", 0644, &err));
  EXPECT_EQ(site.Read("q/1.txt"), "text");
  EXPECT_FALSE(IdentityOfDescriptor(-1).known);
}
