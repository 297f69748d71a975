// The bulk copy and the fast paths of the line reader (block scans, CR LF
// taken whole, the long-line reads, counting and copying in bulk) against a
// plain splitter, on inputs whose line ends and Ctrl-Z fall on and around the
// 64 KiB buffer boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dos/text_copy.h"
#include "support/site_directory.h"
#include "support/tool_runner.h"

namespace {

// Lines as the reader must yield them: ended by CR (a following LF is part of
// it), LF or the end; Ctrl-Z ends the text; each line keeps `keep` bytes.
std::vector<std::string> PlainLines(const std::string& bytes, std::size_t keep = 255) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n && bytes[i] != '\x1A') {
    std::string line;
    while (i < n && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\x1A') line += bytes[i++];
    lines.push_back(line.substr(0, keep));
    if (i < n && bytes[i] == '\r') {
      ++i;
      if (i < n && bytes[i] == '\n') ++i;
    } else if (i < n && bytes[i] == '\n') {
      ++i;
    }
  }
  return lines;
}

// A converter for the tests: a line with 0x82 in it becomes its number and
// length, any other line is kept.
bool MarkLine(std::string_view line, const TextReader& file, std::string& out) {
  if (line.find('\x82') == std::string_view::npos) return false;
  out = "#" + std::to_string(file.line_number) + ":" + std::to_string(line.size()) + ":" +
        std::string(line.substr(0, 300));
  return true;
}

// What a reader with MarkLine must yield: it sees each line whole up to 768
// bytes, and the result is cut.
std::vector<std::string> PlainMarkedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0, number = 0;
  const std::size_t n = bytes.size();
  while (i < n && bytes[i] != '\x1A') {
    std::string line;
    while (i < n && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\x1A') line += bytes[i++];
    ++number;
    line = line.substr(0, kConvertedLineInput);
    TextReader at;
    at.line_number = static_cast<std::int64_t>(number);
    std::string marked;
    if (MarkLine(line, at, marked)) line = marked;
    lines.push_back(line.substr(0, 255));
    if (i < n && bytes[i] == '\r') {
      ++i;
      if (i < n && bytes[i] == '\n') ++i;
    } else if (i < n && bytes[i] == '\n') {
      ++i;
    }
  }
  return lines;
}

// Every line whole, after a byte-order mark at the start.
std::vector<std::string> WholeLinesAfterMark(const std::string& bytes) {
  return PlainLines(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes, std::string::npos);
}

const LineCheck kRefuseB{[](std::string_view line, void*) { return line.find('b') == std::string_view::npos; },
                         nullptr};

class TextCopyTest : public SiteRootTest {
 protected:
  void Open(TextReader& f, const std::string& bytes) {
    site.Write("in.txt", bytes);
    int err = 0;
    ASSERT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
  }

  void ExpectAllReadsAgree(const std::string& bytes) {
    const std::vector<std::string> expected = PlainLines(bytes);
    TextReader f;
    int err = 0;
    std::vector<std::string> read;
    Open(f, bytes);
    while (!TextAtEnd(f)) read.push_back(ReadTextLine(f).str());
    EXPECT_TRUE(TextAtEnd(f));
    EXPECT_TRUE(CloseText(f, &err));
    EXPECT_EQ(read, expected);

    // In place: the same lines, whether a line is given from the buffer or from the spare.
    read.clear();
    Open(f, bytes);
    ShortText spare;
    while (!TextAtEnd(f)) read.emplace_back(ReadTextLineInPlace(f, spare));
    EXPECT_TRUE(CloseText(f, &err));
    EXPECT_EQ(read, expected);


    // Counting and copying in bulk, from the start and after one line read.
    for (int first_read = 0; first_read <= 1; ++first_read) {
      std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(first_read), expected.size());
      Open(f, bytes);
      if (first_read && !TextAtEnd(f)) ReadTextLine(f);
      EXPECT_EQ(CountTextLines(f), static_cast<std::int64_t>(expected.size() - skip));
      EXPECT_TRUE(TextAtEnd(f));
      EXPECT_EQ(CountTextLines(f), 0);
      EXPECT_TRUE(CloseText(f, &err));

      // The copy stops before the first line longer than 255 bytes after those read.
      const std::vector<std::string> whole = PlainLines(bytes, std::string::npos);
      std::size_t first_long = skip;
      while (first_long < whole.size() && whole[first_long].size() <= 255) ++first_long;
      Open(f, bytes);
      if (first_read && !TextAtEnd(f)) ReadTextLine(f);
      TextWriter out;
      ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      EXPECT_EQ(CopyTextLinesUpToLongLine(f, out),
                first_long < whole.size() ? static_cast<std::int64_t>(first_long - skip) + 1 : 0);
      EXPECT_EQ(TextAtEnd(f), first_long + 1 >= whole.size());
      EXPECT_TRUE(CloseText(out, &err));
      EXPECT_TRUE(CloseText(f, &err));
      std::string copied;
      for (std::size_t k = skip; k < first_long; ++k) copied += expected[k] + "\r\n";
      EXPECT_EQ(site.Read("out.txt"), copied) << "after " << first_read << " line(s) read";
    }

    // Reads that tell a line longer than they keep, and copying up to the first such line.
    const std::vector<std::string> whole = PlainLines(bytes, std::string::npos);
    Open(f, bytes);
    for (std::size_t k = 0; !TextAtEnd(f); ++k) {
      bool longer = true;
      ShortText line = ReadTextLine(f, &longer);
      ASSERT_LT(k, whole.size());
      EXPECT_EQ(line.str(), expected[k]) << "line " << k;
      EXPECT_EQ(longer, whole[k].size() > 255) << "line " << k;
    }
    EXPECT_TRUE(CloseText(f, &err));
    Open(f, bytes);
    for (std::size_t k = 0; !TextAtEnd(f); ++k) {
      bool longer = true;
      std::string line = ReadLongTextLine(f, 1000, &longer);
      ASSERT_LT(k, whole.size());
      EXPECT_EQ(line, whole[k].substr(0, 1000)) << "line " << k;
      EXPECT_EQ(longer, whole[k].size() > 1000) << "line " << k;
    }
    EXPECT_TRUE(CloseText(f, &err));
    {
      std::size_t first_long = 0;
      while (first_long < whole.size() && whole[first_long].size() <= 255) ++first_long;
      Open(f, bytes);
      TextWriter out;
      ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      EXPECT_EQ(CopyTextLinesUpToLongLine(f, out),
                first_long < whole.size() ? static_cast<std::int64_t>(first_long) + 1 : 0);
      EXPECT_TRUE(CloseText(out, &err));
      EXPECT_TRUE(CloseText(f, &err));
      std::string copied;
      for (std::size_t k = 0; k < first_long; ++k) copied += whole[k] + "\r\n";
      EXPECT_EQ(site.Read("out.txt"), copied);
    }
    {
      // A check that refuses each line with a "b": the copy stops at it as at a long line.
      std::size_t stop = 0;
      while (stop < whole.size() && whole[stop].size() <= 255 && whole[stop].find('b') == std::string::npos) ++stop;
      Open(f, bytes);
      TextWriter out;
      ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      std::int64_t copied_lines = -1;
      EXPECT_EQ(CopyCheckedTextLines(f, out, kRefuseB, &copied_lines),
                stop < whole.size() ? static_cast<std::int64_t>(stop) + 1 : 0);
      EXPECT_EQ(copied_lines, static_cast<std::int64_t>(stop));
      EXPECT_TRUE(CloseText(out, &err));
      EXPECT_TRUE(CloseText(f, &err));
      std::string copied;
      for (std::size_t k = 0; k < stop; ++k) copied += whole[k] + "\r\n";
      EXPECT_EQ(site.Read("out.txt"), copied);
    }
    {
      // Asked to, the copy stops as well before the first line that holds a
      // control byte other than the tab, and names the byte.
      auto stray = [](const std::string& line) {
        for (char c : line) {
          const auto b = static_cast<unsigned char>(c);
          if ((b < 0x20 && b != '\t') || b == 0x7F) return static_cast<int>(b);
        }
        return -1;
      };
      std::size_t stop = 0;
      while (stop < whole.size() && whole[stop].size() <= 255 && stray(whole[stop]) < 0) ++stop;
      Open(f, bytes);
      TextWriter out;
      ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      std::int64_t copied_lines = -1;
      int control = 0;
      EXPECT_EQ(CopyTextLinesUpToLongLine(f, out, &copied_lines, &control),
                stop < whole.size() ? static_cast<std::int64_t>(stop) + 1 : 0);
      EXPECT_EQ(copied_lines, static_cast<std::int64_t>(stop));
      EXPECT_EQ(control, stop < whole.size() && whole[stop].size() <= 255 ? stray(whole[stop]) : -1);
      EXPECT_TRUE(CloseText(out, &err));
      EXPECT_TRUE(CloseText(f, &err));
      std::string copied;
      for (std::size_t k = 0; k < stop; ++k) copied += whole[k] + "\r\n";
      EXPECT_EQ(site.Read("out.txt"), copied);
    }

  }

  // The same reads with a converter: whole lines in, converted lines out, the
  // bulk copy included.
  void ExpectConvertedReadsAgree(const std::string& bytes) {
    const std::vector<std::string> expected = PlainMarkedLines(bytes);
    TextReader f;
    int err = 0;
    std::vector<std::string> read;
    Open(f, bytes);
    f.convert = MarkLine;
    while (!TextAtEnd(f)) read.push_back(ReadTextLine(f).str());
    EXPECT_TRUE(CloseText(f, &err));
    EXPECT_EQ(read, expected);

    read.clear();
    Open(f, bytes);
    f.convert = MarkLine;
    ShortText spare;
    while (!TextAtEnd(f)) read.emplace_back(ReadTextLineInPlace(f, spare));
    EXPECT_TRUE(CloseText(f, &err));
    EXPECT_EQ(read, expected);

    // The copy, from the start and after one line read, sees each line
    // converted and stops before the first that is longer than 255 bytes
    // converted (or too long to convert whole).
    for (int first_read = 0; first_read <= 1; ++first_read) {
      std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(first_read), expected.size());
      const std::vector<std::string> raw = WholeLinesAfterMark(bytes);
      std::size_t first_long = skip;
      for (; first_long < raw.size(); ++first_long) {
        std::string line = raw[first_long].substr(0, kConvertedLineInput);
        TextReader at;
        at.line_number = static_cast<std::int64_t>(first_long + 1);
        std::string marked;
        if (MarkLine(line, at, marked)) line = marked;
        if (raw[first_long].size() > kConvertedLineInput || line.size() > 255) break;
      }
      Open(f, bytes);
      f.convert = MarkLine;
      if (first_read && !TextAtEnd(f)) ReadTextLine(f);
      TextWriter out;
      ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
      EXPECT_EQ(CopyTextLinesUpToLongLine(f, out),
                first_long < raw.size() ? static_cast<std::int64_t>(first_long - skip) + 1 : 0);
      EXPECT_TRUE(CloseText(out, &err));
      EXPECT_TRUE(CloseText(f, &err));
      std::string copied;
      for (std::size_t k = skip; k < first_long; ++k) copied += expected[k] + "\r\n";
      EXPECT_EQ(site.Read("out.txt"), copied) << "after " << first_read << " line(s) read";
    }

    // The checked copy sees each line converted, and stops before the first
    // line that is longer than 255 bytes converted, or that it refuses.
    std::string copied;
    std::size_t stop = 0;
    for (const std::string& raw : WholeLinesAfterMark(bytes)) {
      std::string line = raw.substr(0, kConvertedLineInput);
      TextReader at;
      at.line_number = static_cast<std::int64_t>(stop + 1);
      std::string marked;
      if (MarkLine(line, at, marked)) line = marked;
      if (raw.size() > kConvertedLineInput || line.size() > 255 || line.find('b') != std::string::npos) break;
      copied += line + "\r\n";
      ++stop;
    }
    const bool stopped = stop < WholeLinesAfterMark(bytes).size();
    Open(f, bytes);
    f.convert = MarkLine;
    TextWriter out;
    ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
    std::int64_t copied_lines = -1;
    EXPECT_EQ(CopyCheckedTextLines(f, out, kRefuseB, &copied_lines), stopped ? static_cast<std::int64_t>(stop) + 1 : 0);
    EXPECT_EQ(copied_lines, static_cast<std::int64_t>(stop));
    EXPECT_TRUE(CloseText(out, &err));
    EXPECT_TRUE(CloseText(f, &err));
    EXPECT_EQ(site.Read("out.txt"), copied);
  }

};

TEST_F(TextCopyTest, EveryKindOfLineEndAndLength) {
  for (const std::string& bytes :
       {std::string(""), std::string("a"), std::string("a\r\nb\r\n"), std::string("a\rb\nc"),
        std::string("\r\n\r\n\r"), std::string("\n\r\n\r\r\n"), std::string("a\r\r\n"),
        std::string("ab\x1A" "cd\r\n"), std::string("\x1A"), std::string(17, 'x') + "\r\n" + std::string(300, 'y'),
        std::string(254, 'p') + "\r\n" + std::string(255, 'q') + "\n" + std::string(256, 'r') + "\r",
        std::string(64, 's') + "\r\n" + std::string(15, 't') + "\x1A"}) {
    ExpectAllReadsAgree(bytes);
  }
}

TEST_F(TextCopyTest, AConverterSeesWholeLinesWithTheirNumbers) {
  const std::string high(300, '\x82');
  for (const std::string& bytes :
       {std::string("plain\r\n\x82\r\n\xa0 kept\r\nx\x82y\n\x82\r\x82"),
        "a\r\n" + high + "\r\n" + std::string(800, '\x82') + "\r\nlast\r\n",
        std::string(254, '\x82') + "\r\n" + std::string(255, '\x82') + "\r\n" + std::string(256, '\xa0') + "\r\n",
        std::string("\xEF\xBB\xBF\x82 after a byte-order mark\r\n")}) {
    ExpectConvertedReadsAgree(bytes);
  }
}

TEST_F(TextCopyTest, LineEndsAroundTheBufferBoundary) {
  constexpr std::size_t kBuffer = 64 * 1024;
  for (std::size_t before : {kBuffer - 300, kBuffer - 17, kBuffer - 2, kBuffer - 1, kBuffer, kBuffer + 1}) {
    for (const char* end : {"\r\n", "\r", "\n", "\x1A", "\r\x1A", "\r\r\n"}) {
      std::string bytes(before, 'a');
      for (std::size_t i = 100; i < before; i += 100) bytes[i] = '\n';
      bytes += end;
      bytes += "tail\r\n";
      ExpectAllReadsAgree(bytes);
      for (std::size_t i = 150; i < before; i += 100) bytes[i] = '\x82';
      ExpectConvertedReadsAgree(bytes);
    }
  }
}

TEST_F(TextCopyTest, RandomBytesRichInLineEnds) {
  std::mt19937 rng(1994);
  const char alphabet[] = {'\r', '\n', '\x1A', 'a', 'b', ' ', '\t', '\x82', '\xa0'};
  for (int round = 0; round < 20; ++round) {
    // Odd rounds have Ctrl-Z among the specials; every fourth round has long lines.
    const unsigned plain_per_mille = round % 4 == 0 ? 995 : 900;
    const unsigned specials = round % 2 ? 9 : 2;
    std::string bytes(static_cast<std::size_t>(rng() % 150000), 'x');
    for (char& c : bytes) {
      unsigned r = static_cast<unsigned>(rng() % 1000);
      c = r < plain_per_mille ? static_cast<char>('a' + r % 26) : alphabet[r % specials];
    }
    ExpectAllReadsAgree(bytes);
    ExpectConvertedReadsAgree(bytes);
  }
}

}  // namespace
