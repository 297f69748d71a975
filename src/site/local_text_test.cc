/*
 * Checks the warning text, the conversion of single values and the conversion of whole files. The
 * file test builds a large set of lines, asks ConvertUtf8Line directly what each should become,
 * and then expects two copy routines and two line readers to give exactly those bytes. The locale
 * variables decide whether anything is converted, so each test that depends on them sets them
 * first.
 */
#include "site/local_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jtext/utf8_to_sjis.h"
#include "platform/text_file.h"
#include "support/tool_runner.h"

namespace {

TEST(LocalText, TheWarningNamesSourceLineAndCharacter) {
  EXPECT_EQ(MissingCharacterWarning("body.txt", 12, 0x1F600),
            "body.txt line 12: U+1F600 has no JIS X 0208 character, sent as U+3013");
  EXPECT_EQ(MissingCharacterWarning("FULLNAME", 1, 0xE9),
            "FULLNAME line 1: U+00E9 has no JIS X 0208 character, sent as U+3013");
}

TEST(LocalText, AValueIsConvertedOnlyInAUtf8LocaleAndOnlyWhenItIsUtf8) {
  // LC_ALL and LC_CTYPE outrank LANG, so they must be gone for LANG to decide the locale.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(LocalTextValue("山田 太郎", "FULLNAME"), Sjis("山田 太郎"));
  EXPECT_EQ(LocalTextValue(Sjis("山田 太郎"), "FULLNAME"), Sjis("山田 太郎"));  // Shift-JIS stays
  EXPECT_EQ(LocalTextValue("Taro", "FULLNAME"), "Taro");
  // Converted before it is cut: 100 kanji are 300 bytes of UTF-8 and 200 of Shift-JIS.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "山";
  EXPECT_EQ(LocalTextValue(long_name, "FULLNAME").size(), 200u);
  setenv("LANG", "C", 1);
  // In the C locale the UTF-8 bytes come back unchanged.
  EXPECT_EQ(LocalTextValue("山田", "FULLNAME"), "山田");
  unsetenv("LANG");
}

// In a UTF-8 locale a file's lines are read as the converter judges each of
// them, whichever reader takes them: every Shift-JIS pair, kept by the quick
// refusal, and random lines that mix Shift-JIS and UTF-8.
class LocalTextFileTest : public SiteRootTest {
 protected:
  void SetUp() override {
    SiteRootTest::SetUp();
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    // LC_ALL overrides the other locale variables.
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    SiteRootTest::TearDown();
  }
  void Open(TextFile& f) {
    int err = 0;
    ASSERT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
    ReadAsLocalText(f);
  }
};

TEST_F(LocalTextFileTest, EachLineIsReadAsTheConverterTakesIt) {
  std::vector<std::string> lines;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    // 0xA0 to 0xDF do not lead a two-byte character. That leaves 60 lead bytes with 188 trail
    // bytes each, or 11280 lines.
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) lines.push_back(std::string("fj.test\t") + static_cast<char>(lead) + static_cast<char>(trail));
    }
  }
  // These bytes are the single-byte half-width katakana of Shift-JIS, left out of the pair loop
  // above.
  for (int b = 0xA1; b <= 0xDF; ++b) lines.push_back(std::string(1, static_cast<char>(b)) + "kana");
  // Pieces whose UTF-8 combinations all have JIS X 0208 forms: no warnings.
  const std::string pieces[] = {"a", " ", "comp.lang", "\xE3\x81\x82", "\xE6\x97\xA5", "\xEF\xBD\xB1", "\xC2\xA2",
                                "\xE3\x80\x9C", "\x88\xA4", "\x93\xFA\x96\x7B", "\x82\xA0", "\xB1",
                                "\xEA\x9F\x40", "\xE8\x8A\x88\xA4"};
  // The fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 rng(19941204);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // Every other line of UTF-8 and ASCII pieces only (the first eight).
    const auto choices = round % 2 ? 8 : std::size(pieces);
    for (auto n = rng() % 40; n > 0; --n) line += pieces[rng() % choices];
    // Up to 39 pieces of at most 9 bytes can make 351 bytes, so the cut matters. It may split a
    // character at the end, which is fine because the expected text is worked out from the cut
    // line.
    lines.push_back(line.substr(0, 255));
  }
  std::string bytes, expected;
  int converted = 0;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
    std::string out;
    std::vector<char32_t> missing;
    bool taken = ConvertUtf8Line(line, out, missing);
    ASSERT_TRUE(missing.empty()) << testing::PrintToString(line);
    converted += taken;
    // A line the converter refuses is expected back byte for byte.
    expected += (taken ? out : line) + "\r\n";
  }
  // Without enough converted lines the comparisons below would pass while testing little more than
  // plain copying.
  ASSERT_GT(converted, 1000);
  site.Write("in.txt", bytes);

  int err = 0;
  for (bool up_to_long_line : {false, true}) {
    TextFile in, out;
    Open(in);
    ASSERT_TRUE(CreateTextForWriting(out, "\\out.txt", {}, &err));
    // No line is longer than 255 bytes, so this copy must get through the whole file and return 0.
    if (up_to_long_line) EXPECT_EQ(CopyTextLinesUpToLongLine(in, out), 0);
    else CopyTextLines(in, out);
    EXPECT_TRUE(CloseText(out, &err));
    EXPECT_TRUE(CloseText(in, &err));
    EXPECT_EQ(site.Read("out.txt"), expected) << (up_to_long_line ? "up to a long line" : "copied");
  }
  TextFile in;
  Open(in);
  std::string read, read_long;
  while (!TextAtEnd(in)) read += ReadTextLine(in).str() + "\r\n";
  EXPECT_TRUE(CloseText(in, &err));
  EXPECT_EQ(read, expected);
  // The file is opened afresh so that the second reader starts at the first line, with its hook
  // set again.
  Open(in);
  bool longer = false;
  while (!TextAtEnd(in)) read_long += ReadLongTextLine(in, 1000, &longer) + "\r\n";
  EXPECT_TRUE(CloseText(in, &err));
  EXPECT_EQ(read_long, expected);
}

}  // namespace
