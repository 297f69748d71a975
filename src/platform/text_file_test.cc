/*
 * Checks reading and writing of text files against real files under a site root made for the
 * tests. Reading tests mostly hand raw bytes to ReadAll, which stores them, opens them by DOS path
 * and collects lines until TextAtEnd; writing tests create a file, close it and compare the bytes
 * on disk, since buffered text is sure to be there only after CloseText. Several inputs are sized
 * around the 64 KiB buffer so that a line or a CR LF meets its edge. Cases that end the process
 * run in a child through EXPECT_EXIT.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_end.h"
#include "rterr/runtime_errors.h"
#include "support/tool_runner.h"

class TextFileTest : public SiteRootTest {
 protected:
  // TextAtEnd has to be asked before each read: ReadTextLine gives an empty text both for an empty
  // line and at the end, so the result alone cannot tell them apart. Each call uses a fresh
  // TextFile, so no pending LF or end mark carries over between cases.
  std::vector<std::string> ReadAll(const std::string& bytes) {
    site.Write("in.txt", bytes);
    TextFile f;
    int err = 0;
    EXPECT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
    std::vector<std::string> lines;
    while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
    EXPECT_TRUE(CloseText(f, &err));
    return lines;
  }
};

TEST_F(TextFileTest, LineEndsAndCtrlZ) {
  using L = std::vector<std::string>;
  struct Case { std::string bytes; L lines; };
  // The literal is split after \x1A because a following c would be read as another hex digit. In
  // "a\r\r\n" the first CR ends "a" and the second pairs with the LF, giving one empty line.
  for (const Case& c : {Case{"", {}}, Case{"a", {"a"}}, Case{"a\r\nb\r\n", {"a", "b"}},
                        Case{"a\rb\nc", {"a", "b", "c"}}, Case{"a\r\n\r\n", {"a", ""}},
                        Case{"\n\n", {"", ""}}, Case{"a\r\nb\x1A" "c\r\nd", {"a", "b"}},
                        Case{"\x1A" "abc", {}}, Case{"a\r\r\n", {"a", ""}}}) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.bytes;
  }
}

TEST_F(TextFileTest, AByteOrderMarkAtTheStartIsSkipped) {
  using L = std::vector<std::string>;
  struct Case { std::string bytes; L lines; };
  // Only a whole mark at the very start is dropped: two of its three bytes, or all three on a
  // later line, stay as text.
  for (const Case& c : {Case{"\xEF\xBB\xBF" "abc\r\n", {"abc"}}, Case{"\xEF\xBB\xBF", {}},
                        Case{"\xEF\xBB\xBF\r\n", {""}}, Case{"\xEF\xBB\xBF\x1A" "x", {}},
                        Case{"\xEF\xBB", {"\xEF\xBB"}}, Case{"\xEF\xBBx\r\n", {"\xEF\xBBx"}},
                        Case{"a\r\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}}}) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, AByteOrderMarkThatArrivesInPiecesIsSkipped) {
  const std::string fifo = site.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(fifo.c_str(), O_RDWR);  // a writer from the start, so no read sees the end early
  ASSERT_GE(fd, 0);
  std::thread writer([fd] {
    // The pauses make it likely that each piece arrives in a read of its own, so the mark has to
    // be put together from three reads.
    for (const char* piece : {"\xEF", "\xBB", "\xBF" "ok\r\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_GT(write(fd, piece, std::strlen(piece)), 0);
    }
    // Closing the last write end is what lets the reader see the end of the input.
    close(fd);
  });
  TextFile f;
  int err = 0;
  ASSERT_TRUE(OpenTextForReading(f, "\\fifo", &err));
  std::vector<std::string> lines;
  while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
  CloseAfterReading(f);
  writer.join();
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST_F(TextFileTest, ALongLineYieldsItsFirst255BytesAndTheRestIsSkipped) {
  std::string longline(300, 'x');
  // Marks the 255th byte, so a cut one byte early would lose the y.
  longline[254] = 'y';
  // spans buffer boundaries too
  std::string big(70000, 'z');
  std::vector<std::string> lines = ReadAll(longline + "\r\nnext\r\n" + big + "\r\nlast");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], longline.substr(0, 255));
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(lines[2], std::string(255, 'z'));
  EXPECT_EQ(lines[3], "last");
}

TEST_F(TextFileTest, CrAtABufferBoundaryStillPairsWithItsLf) {
  // With 65535 letters the CR is byte 65536, the last of a full buffer, and the LF comes first in
  // the next one. An LF not paired there would show up as an extra empty line.
  std::string bytes(65535, 'a');
  bytes += "\r\nb";
  std::vector<std::string> lines = ReadAll(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b");
}

TEST_F(TextFileTest, WrittenLinesEndWithCrLf) {
  TextFile f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, "\\out.txt", {}, &err));
  WriteTextLine(f, "one");
  WriteTextLine(f, "");
  WriteText(f, "tw");
  WriteTextLine(f, "o");
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("out.txt"), "one\r\n\r\ntwo\r\n");
}

TEST_F(TextFileTest, APrefixedLineIsThePrefixAndTheLineAcrossBufferBoundaries) {
  // Lines of every length around the 64 KB write buffer, so some fill it
  // exactly and some flush it first; one line larger than the buffer.
  TextFile f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, "\\out.txt", {}, &err));
  std::string expected;
  // Lines take 3 to 99 bytes with prefix and CR LF, about 152,000 in all, so the buffer fills
  // twice at uneven places.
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

TEST_F(TextFileTest, CreatingANameThatExistsInAnotherCaseReplacesThatFile) {
  site.Write("Data.TXT", "old contents\r\n");
  TextFile f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, "\\data.txt", {}, &err));
  WriteTextLine(f, "new");
  ASSERT_TRUE(CloseText(f, &err));
  // A single entry under the old spelling shows that no second file was made beside it.
  EXPECT_EQ(site.List(""), std::vector<std::string>{"Data.TXT"});
  EXPECT_EQ(site.Read("Data.TXT"), "new\r\n");
}

TEST_F(TextFileTest, RegularOnlyRefusesLinksAndDevices) {
  site.Write("target", "keep");
  ASSERT_EQ(symlink((site.root() + "/target").c_str(), (site.root() + "/link").c_str()), 0);
  TextFile f;
  int err = 0;
  CreateOptions regular{};
  EXPECT_FALSE(CreateTextForWriting(f, "\\link", regular, &err));
  EXPECT_EQ(site.Read("target"), "keep");
  site.MakeDir("adir");
  EXPECT_FALSE(CreateTextForWriting(f, "\\adir", regular, &err));
  ASSERT_EQ(mkfifo((site.root() + "/fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing normally waits for a reader, and none exists here.
  EXPECT_FALSE(CreateTextForWriting(f, "\\fifo", regular, &err));  // and does not block
}

TEST_F(TextFileTest, ExclusiveCreationRefusesAnExistingName) {
  site.Write("1.txt", "queued");
  TextFile f;
  int err = 0;
  EXPECT_FALSE(CreateTextForWriting(f, "\\1.txt", {.exclusive = true}, &err));
  EXPECT_EQ(site.Read("1.txt"), "queued");
}

TEST_F(TextFileTest, MissingFilesAndDirectoriesCannotBeOpenedForReading) {
  TextFile f;
  int err = 0;
  EXPECT_FALSE(OpenTextForReading(f, "\\nothere", &err));
  site.MakeDir("dir");
  // On Linux a plain open of a directory for reading succeeds and only the read fails, so the
  // refusal needs a check at opening.
  EXPECT_FALSE(OpenTextForReading(f, "\\dir", &err));
}

using TextFileDeathTest = TextFileTest;

namespace {
// Writes 600 bytes against a limit of 100. They fit the buffer, so the failure comes from the
// flush in CloseText and EndProcess(0) is not reached. The limit holds for the whole process,
// hence the child. Passing the limit also raises SIGXFSZ, which must not kill the process if exit
// code 101 is to be seen.
void WriteBeyondAFileSizeLimit() {
  PrepareProcess();
  InstallErrorReporter();
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = 100;
  setrlimit(RLIMIT_FSIZE, &lim);
  TextFile f;
  int err = 0;
  CreateTextForWriting(f, "\\big.txt", {}, &err);
  for (int i = 0; i < 50; ++i) WriteTextLine(f, "0123456789");
  CloseText(f, &err);
  EndProcess(0);
}
}  // namespace

TEST_F(TextFileDeathTest, FullDiskIsDiskWriteError101) {
  EXPECT_EXIT(WriteBeyondAFileSizeLimit(), ::testing::ExitedWithCode(101),
              "run-time error 101: writing .*big.txt failed: File too large");
}

// A default TextFile is closed; writing to it ends with 105, reading with 104. The empty pattern
// accepts whatever is printed.
TEST_F(TextFileDeathTest, UseOfAFileNotOpenIs104Or105) {
  EXPECT_EXIT(
      {
        InstallErrorReporter();
        TextFile f;
        WriteTextLine(f, "x");
      },
      ::testing::ExitedWithCode(105), "");
  EXPECT_EXIT(
      {
        InstallErrorReporter();
        TextFile f;
        ReadTextLine(f);
      },
      ::testing::ExitedWithCode(104), "");
}
