#include "queue/jis_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <cstdint>
#include <string>
#include <vector>

#include "support/site_directory.h"
#include "support/jis_reference.h"
#include "support/tool_runner.h"

using WriteWholeJisLineTest = SiteRootTest;

TEST_F(WriteWholeJisLineTest, WritesThePrefixTheWholeLineAndCrLf) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "out.txt", {}, &err));
  std::string long_line;
  for (int i = 0; i < 127; ++i) long_line += Sjis("山");
  long_line += "x";  // 255 bytes: converted, more than 255
  WriteWholeJisLine(f, "N", Sjis("日本"));
  WriteWholeJisLine(f, "N", long_line);
  WriteWholeJisLine(f, "", "");
  ASSERT_TRUE(CloseText(f, &err));
  std::string run;
  for (int i = 0; i < 127; ++i) run += ";3";  // 山
  // One run, one escape on either side.
  EXPECT_EQ(site.Read("out.txt"), Bytes("4E < 46 7C 4B 5C > 0D 0A") + "N\x1b$B" + run + "\x1b(Jx\r\n\r\n");
}

TEST_F(WriteWholeJisLineTest, ReportsEachSubstituteOnceAlsoInALongLine) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "out.txt", {}, &err));
  std::string long_line = "\xFA\x40";  // an IBM extension kanji, then a line too long for one conversion
  for (int i = 0; i < 125; ++i) long_line += Sjis("山");
  long_line += "\xF0\x40";  // a user-defined character at its end: 254 bytes, 260 converted
  JisSubstitutions substituted;
  WriteWholeJisLine(f, "N", long_line, &substituted);
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(substituted.codes, (std::vector<std::uint16_t>{0xFA40, 0xF040}));
  const std::string written = site.Read("out.txt");
  EXPECT_EQ(written.substr(0, 6), "N\x1b$B\".");
  EXPECT_EQ(written.substr(written.size() - 7), "\".\x1b(J\r\n");
}

// WholeJisLine gives the line WriteWholeJisLine writes, byte for byte: the
// text a signature covers is the text queued.
TEST_F(WriteWholeJisLineTest, WholeJisLineIsTheLineWrittenWithoutItsCrLf) {
  std::string long_line, longer_line;
  for (int i = 0; i < 127; ++i) long_line += Sjis("山");
  long_line += "x";
  for (int i = 0; i < 400; ++i) longer_line += Sjis("山") + "\xB6";  // past the stack buffer
  for (const std::string& line : {Sjis("日本 and ascii"), long_line, longer_line, std::string()}) {
    TextWriter f;
    int err = 0;
    site.Remove("one.txt");
    ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "one.txt", {}, &err));
    WriteWholeJisLine(f, "N", line);
    ASSERT_TRUE(CloseText(f, &err));
    EXPECT_EQ(WholeJisLine("N", line) + "\r\n", site.Read("one.txt")) << line.size();
    EXPECT_EQ(WholeJisLine("N", line), "N" + fuzz::ReferenceJis(line)) << line.size();
  }
}

// Lines converted in the file's buffer: across its boundaries, and a line
// whose conversion may need more room than the buffer has, give the bytes
// WholeJisLine gives.
TEST_F(WriteWholeJisLineTest, LinesConvertedInPlaceAcrossTheBufferAreTheLinesWholeJisLineGives) {
  TextWriter f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, SiteRootDirectory(), "many.txt", {}, &err));
  std::string expected;
  const std::string pieces[] = {Sjis("日本語"), "ascii ", "\xB6\xDE", "\xFA\x40", "\x1b$B", Sjis("山")};
  std::string line;
  for (int i = 0; i < 3000; ++i) {
    line += pieces[static_cast<std::size_t>(i) % 6];
    if (line.size() > 255) line.erase(0, line.size() / 2);
    WriteWholeJisLine(f, "N", line);
    expected += WholeJisLine("N", line) + "\r\n";
  }
  std::string huge;
  for (int i = 0; i < 9000; ++i) huge += Sjis("山") + "x";  // 27,000 bytes: room for 135,000
  WriteWholeJisLine(f, "N", huge);
  expected += WholeJisLine("N", huge) + "\r\n";
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_TRUE(site.Read("many.txt") == expected);
}
