/*
 * Checks how the line reader splits bytes into lines. Most tests pass a byte string to a shared
 * helper, which writes it to a file, reads that to its end and returns the lines to compare. A
 * FIFO replaces the file where bytes must arrive in pieces, and the last tests cover refused opens
 * and reading without an open file.
 */
#include "dos/text_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dos/process_end.h"
#include "rterr/runtime_errors.h"
#include "support/tool_runner.h"

class TextReaderTest : public SiteRootTest {
 protected:
  std::vector<std::string> ReadAll(const std::string& bytes) {
    site.Write("in.txt", bytes);
    TextReader f;
    int err = 0;
    EXPECT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
    std::vector<std::string> lines;
    while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
    EXPECT_TRUE(CloseText(f, &err));
    return lines;
  }
};

TEST_F(TextReaderTest, LineEndsAndCtrlZ) {
  using L = std::vector<std::string>;
  struct Case { std::string bytes; L lines; };
  // A CR LF pair is one line end, and so is a lone CR or LF: in "a\r\r\n" the first CR ends "a"
  // and the second pairs with the LF, which leaves one empty line.
  for (const Case& c : {Case{"", {}}, Case{"a", {"a"}}, Case{"a\r\nb\r\n", {"a", "b"}},
                        Case{"a\rb\nc", {"a", "b", "c"}}, Case{"a\r\n\r\n", {"a", ""}},
                        Case{"\n\n", {"", ""}}, Case{"a\r\nb\x1A" "c\r\nd", {"a", "b"}},
                        Case{"\x1A" "abc", {}}, Case{"a\r\r\n", {"a", ""}}}) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.bytes;
  }
}

TEST_F(TextReaderTest, AByteOrderMarkAtTheStartIsSkipped) {
  using L = std::vector<std::string>;
  struct Case { std::string bytes; L lines; };
  // Only the three bytes together at the very start are skipped; two of them, or the mark on a
  // later line, stay text.
  for (const Case& c : {Case{"\xEF\xBB\xBF" "abc\r\n", {"abc"}}, Case{"\xEF\xBB\xBF", {}},
                        Case{"\xEF\xBB\xBF\r\n", {""}}, Case{"\xEF\xBB\xBF\x1A" "x", {}},
                        Case{"\xEF\xBB", {"\xEF\xBB"}}, Case{"\xEF\xBBx\r\n", {"\xEF\xBBx"}},
                        Case{"a\r\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}}}) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextReaderTest, AByteOrderMarkThatArrivesInPiecesIsSkipped) {
  const std::string fifo = site.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(fifo.c_str(), O_RDWR);  // a writer from the start, so no read sees the end early
  ASSERT_GE(fd, 0);
  std::thread writer([fd] {
    for (const char* piece : {"\xEF", "\xBB", "\xBF" "ok\r\n"}) {
      // The pauses let the reader meet the mark one byte at a time, so a short first read must not
      // settle the matter.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_GT(write(fd, piece, std::strlen(piece)), 0);
    }
    close(fd);
  });
  TextReader f;
  int err = 0;
  ASSERT_TRUE(OpenTextForReading(f, "\\fifo", &err));
  std::vector<std::string> lines;
  while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
  CloseAfterReading(f);
  writer.join();
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST_F(TextReaderTest, ALongLineYieldsItsFirst255BytesAndTheRestIsSkipped) {
  std::string longline(300, 'x');
  // Index 254 is the 255th byte, the last one kept, so a cut one byte short shows.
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

TEST_F(TextReaderTest, CrAtABufferBoundaryStillPairsWithItsLf) {
  // Puts the CR at offset 65535, the last byte of a 64 KiB buffer, and the LF first in the next;
  // taken apart, they would give a third, empty line.
  std::string bytes(65535, 'a');
  bytes += "\r\nb";
  std::vector<std::string> lines = ReadAll(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b");
}

TEST_F(TextReaderTest, MissingFilesAndDirectoriesCannotBeOpenedForReading) {
  TextReader f;
  int err = 0;
  EXPECT_FALSE(OpenTextForReading(f, "\\nothere", &err));
  site.MakeDir("dir");
  EXPECT_FALSE(OpenTextForReading(f, "\\dir", &err));
}

using TextReaderDeathTest = TextReaderTest;

TEST_F(TextReaderDeathTest, ReadingAFileNotOpenIs104) {
  // The read ends the process, so it runs in a child whose exit code is checked.
  EXPECT_EXIT(
      {
        InstallErrorReporter();
        TextReader f;
        ReadTextLine(f);
      },
      ::testing::ExitedWithCode(104), "");
}
