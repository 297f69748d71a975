// Ctrl-Z in a file read with end_mark_at_end: the text ends there, and the
// reader notes text after it with the Ctrl-Z's line (text_after_end_mark),
// however the file is read and wherever the buffers end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dos/text_copy.h"
#include "support/site_directory.h"
#include "support/tool_runner.h"

namespace {

std::vector<std::int64_t> g_heard;
// What the reader noted, once the reading is done.
void Record(const TextReader& f) {
  if (f.text_after_end_mark != 0) g_heard.push_back(f.text_after_end_mark);
}

enum class Reader { kLines, kCopy, kCount };

class TextReaderEndMarkTest : public SiteRootTest {
 protected:
  void SetUp() override {
    SiteRootTest::SetUp();
    g_heard.clear();
  }
  // The lines read (or, counting, how many), with the rule on or off.
  std::vector<std::string> Read(const std::string& bytes, Reader reader, bool rule = true) {
    site.Write("in.txt", bytes);
    TextReader f;
    int err = 0;
    EXPECT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
    f.end_mark_at_end = rule;
    std::vector<std::string> lines;
    if (reader == Reader::kCount) {
      lines.push_back(std::to_string(CountTextLines(f)));
    } else if (reader == Reader::kCopy) {
      TextWriter out;
      EXPECT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      // The tool's copy, which stops before a line longer than 255 bytes; the
      // rest is read line by line.
      const std::int64_t stopped = CopyTextLinesUpToLongLine(f, out);
      EXPECT_TRUE(CloseText(out, &err));
      lines = SplitCrLf(site.Read("out.txt"));
      if (stopped) lines.push_back("(line " + std::to_string(stopped) + " is longer than 255 bytes)");
      while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
    } else {
      while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
    }
    EXPECT_TRUE(TextAtEnd(f));
    Record(f);
    EXPECT_TRUE(CloseText(f, &err));
    return lines;
  }
};

}  // namespace

TEST_F(TextReaderEndMarkTest, AFinalCtrlZEndsTheTextAndTextAfterOneIsHeardOfWithItsLine) {
  using L = std::vector<std::string>;
  const std::string big(70 * 1024, 'x');  // more than one buffer before the mark
  std::string many;  // lines across buffers of 64 KiB, a CR LF split between two
  for (int i = 0; i < 20000; ++i) many += "li\r\n";
  struct Case {
    std::string bytes;
    L lines;
    std::int64_t heard;  // 0: nothing
    L copied = {};       // what the copy gives, when not `lines`
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n\x1A", {"a", "b"}, 0},
      {"a\r\nb\r\n\x1A\r\n\x1A\n\r\x1A", {"a", "b"}, 0},   // line ends and marks only
      {"a\r\nb\x1A", {"a", "b"}, 0},
      {"\x1A", {}, 0},
      {"a\r\nb\r\n\x1A" "c\r\n", {"a", "b"}, 3},
      {"a\r\nb\x1A" "c", {"a", "b"}, 2},                   // in the middle of a line
      {"\x1A" "after", {}, 1},
      {"a\rb\nc\r\n\x1A\r\n \r\n", {"a", "b", "c"}, 4},   // CR, LF and CR LF each end one line
      {"a\r\n\x1A\x1A\r\n\x1A\tx", {"a"}, 2},
      {big + "\r\n\x1A" + "late", {big.substr(0, 255)}, 2, {"(line 1 is longer than 255 bytes)"}},
      {many + "\x1A\r\n" + std::string(70 * 1024, '\n') + "z", L(20000, "li"), 20001},
      {"\xEF\xBB\xBF" "a\r\n\x1A" "b", {"a"}, 2},
  };
  for (Reader reader : {Reader::kLines, Reader::kCopy, Reader::kCount}) {
    for (const Case& c : cases) {
      g_heard.clear();
      L lines = Read(c.bytes, reader);
      if (reader == Reader::kCount) {
        EXPECT_EQ(lines, L{std::to_string(c.lines.size())}) << c.bytes.substr(0, 40);
      } else {
        EXPECT_EQ(lines, reader == Reader::kCopy && !c.copied.empty() ? c.copied : c.lines) << c.bytes.substr(0, 40);
      }
      EXPECT_EQ(g_heard, c.heard ? std::vector<std::int64_t>{c.heard} : std::vector<std::int64_t>{})
          << static_cast<int>(reader) << ": " << c.bytes.substr(0, 40);
    }
  }
}

TEST_F(TextReaderEndMarkTest, WithoutTheRuleEveryCtrlZEndsTheTextQuietly) {
  EXPECT_EQ(Read("a\r\n\x1A" "b\r\n", Reader::kLines, false), std::vector<std::string>{"a"});
  EXPECT_TRUE(g_heard.empty());
  // With the rule the same text is noted; a final mark is not.
  EXPECT_EQ(Read("a\r\n\x1A" "b\r\n", Reader::kLines, true), std::vector<std::string>{"a"});
  EXPECT_EQ(g_heard, std::vector<std::int64_t>{2});
  g_heard.clear();
  EXPECT_EQ(Read("a\r\n\x1A", Reader::kLines, true), std::vector<std::string>{"a"});
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(TextReaderEndMarkTest, APipeIsReadToItsEndForTextAfterTheMark) {
  // Lines across buffers of 64 KiB before the mark: a pipe's lines are counted as they pass.
  std::string many = "one\r\ntwo\r\n";
  for (int i = 0; i < 30000; ++i) many += i % 2 ? "li\r\n" : "li\r";
  for (const auto& [bytes, heard] : std::vector<std::pair<std::string, std::int64_t>>{
           {"one\r\ntwo\r\n\x1A\r\n", 0}, {"one\r\ntwo\r\n\x1A\r\nthree\r\n", 3},
           {many + "\x1A\r\n", 0}, {many + "\x1A\r\n" + std::string(70 * 1024, '\n') + "z", 30003}}) {
    g_heard.clear();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    close(fds[0]);
    std::thread writer([fd = fds[1], &bytes] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
    TextReader f;
    int err = 0;
    ASSERT_TRUE(OpenTextForReading(f, "", &err));
    f.end_mark_at_end = true;
    std::vector<std::string> lines;
    while (!TextAtEnd(f)) lines.push_back(ReadTextLine(f).str());
    Record(f);
    EXPECT_TRUE(CloseText(f, &err));
    writer.join();
    dup2(saved, 0);
    close(saved);
    lines.resize(std::min<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(g_heard, heard ? std::vector<std::int64_t>{heard} : std::vector<std::int64_t>{}) << bytes;
  }
}
