#include "dos/text_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/process_end.h"
#include "rterr/runtime_errors.h"
#include "support/site_directory.h"
#include "support/tool_runner.h"

using TextWriterTest = SiteRootTest;

TEST_F(TextWriterTest, WrittenLinesEndWithCrLf) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "out.txt", {}, &err));
  WriteTextLine(f, "one");
  WriteTextLine(f, "");
  WriteText(f, "tw");
  WriteTextLine(f, "o");
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("out.txt"), "one\r\n\r\ntwo\r\n");
}

TEST_F(TextWriterTest, APrefixedLineIsThePrefixAndTheLineAcrossBufferBoundaries) {
  // Lines of every length around the 64 KB write buffer, so some fill it
  // exactly and some flush it first; one line larger than the buffer.
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "out.txt", {}, &err));
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    WriteTextLine(f, "N", line);
    expected += "N" + line + "\r\n";
  }
  WriteTextLine(f, "", "");
  WriteTextLine(f, "NN", std::string(70000, 'x'));
  expected += "\r\nNN" + std::string(70000, 'x') + "\r\n";
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("out.txt"), expected);
}

// Bytes made in place: only what is committed is written, in order with the
// other writes, also where the room asked for is more than the buffer holds.
TEST_F(TextWriterTest, ReservedRoomWritesWhatIsCommitted) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "out.txt", {}, &err));
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t room = 40 + static_cast<std::size_t>(i % 113);
    const std::size_t used = room - static_cast<std::size_t>(i % 7);
    char* at = ReserveText(f, room);
    for (std::size_t k = 0; k < room; ++k) at[k] = static_cast<char>(k < used ? 'a' + (i + k) % 26 : '#');
    CommitText(f, used);
    expected += std::string(at, used);
    WriteTextLine(f, "N", "line");
    expected += "Nline\r\n";
  }
  char* big = ReserveText(f, 200000);  // more than the buffer
  std::memset(big, 'z', 200000);
  CommitText(f, 150000);
  expected += std::string(150000, 'z');
  WriteTextLine(f, "end");
  expected += "end\r\n";
  ReserveText(f, 10);  // nothing committed: nothing written
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("out.txt"), expected);
}

// A durable file many times the size in which its bytes are sent on to the
// disk before the close is written whole and in order.
TEST_F(TextWriterTest, ALargeDurableFileIsWrittenWhole) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "big.txt", {.exclusive = true, .durable = true}, &err));
  std::string expected;
  expected.reserve(20u << 20);
  for (int i = 0; expected.size() < (20u << 20); ++i) {
    const std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 251), 'q');
    WriteTextLine(f, line);
    expected += line + "\r\n";
  }
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_TRUE(site.Read("big.txt") == expected);
}

TEST_F(TextWriterTest, RegularOnlyRefusesLinksAndDevices) {
  site.Write("target", "keep");
  ASSERT_EQ(symlink((site.root() + "/target").c_str(), (site.root() + "/link").c_str()), 0);
  TextWriter f;
  int err = 0;
  CreateOptions regular{};
  EXPECT_FALSE(CreateTextForWriting(f, SiteRootDirectory(), "link", regular, &err));
  EXPECT_EQ(site.Read("target"), "keep");
  site.MakeDir("adir");
  EXPECT_FALSE(CreateTextForWriting(f, SiteRootDirectory(), "adir", regular, &err));
  ASSERT_EQ(mkfifo((site.root() + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(CreateTextForWriting(f, SiteRootDirectory(), "fifo", regular, &err));  // and does not block
}

TEST_F(TextWriterTest, ExclusiveCreationRefusesAnExistingName) {
  site.Write("1.txt", "queued");
  TextWriter f;
  int err = 0;
  EXPECT_FALSE(CreateTextForWriting(f, SiteRootDirectory(), "1.txt", {.exclusive = true}, &err));
  EXPECT_EQ(site.Read("1.txt"), "queued");
}

using TextWriterDeathTest = TextWriterTest;

namespace {
void WriteBeyondAFileSizeLimit() {
  PrepareProcess();
  InstallErrorReporter();
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = 100;
  setrlimit(RLIMIT_FSIZE, &lim);
  TextWriter f;
  int err = 0;
  CreateTextForWriting(f, SiteRootDirectory(), "big.txt", {}, &err);
  for (int i = 0; i < 50; ++i) WriteTextLine(f, "0123456789");
  CloseText(f, &err);
  EndProcess(0);
}
}  // namespace

TEST_F(TextWriterDeathTest, FullDiskIsDiskWriteError101) {
  EXPECT_EXIT(WriteBeyondAFileSizeLimit(), ::testing::ExitedWithCode(101),
              "run-time error 101: writing .*big.txt failed: File too large");
}

TEST_F(TextWriterDeathTest, WritingAFileNotOpenIs105) {
  EXPECT_EXIT(
      {
        InstallErrorReporter();
        TextWriter f;
        WriteTextLine(f, "x");
      },
      ::testing::ExitedWithCode(105), "");
}
