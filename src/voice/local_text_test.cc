#include "voice/local_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jtext/utf8_to_sjis.h"
#include "os/environment.h"
#include "dos/text_copy.h"
#include "support/site_directory.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

TEST(LocalText, TheWarningNamesSourceLineAndCharacter) {
  EXPECT_EQ(MissingCharacterWarning("body.txt", 12, 0x1F600),
            "body.txt line 12: U+1F600 has no JIS X 0208 character, sent as U+3013");
  EXPECT_EQ(MissingCharacterWarning("FULLNAME", 1, 0xE9),
            "FULLNAME line 1: U+00E9 has no JIS X 0208 character, sent as U+3013");
}

TEST(LocalText, AValueIsConvertedOnlyInAUtf8LocaleAndOnlyWhenItIsUtf8) {
  RecordingReporter reporter;
  auto LocalTextValue = [&](std::string_view value, std::string_view name) {
    return ::LocalTextValue(value, name, reporter);
  };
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
  EXPECT_EQ(LocalTextValue("山田", "FULLNAME"), "山田");
  unsetenv("LANG");
  EXPECT_EQ(reporter.warnings, std::vector<std::string>());
  EXPECT_EQ(reporter.console, std::vector<std::string>());
}

// In a UTF-8 locale a file's lines are read as the converter judges each of
// them, whichever reader takes them: every Shift-JIS pair, kept by the quick
// refusal, and random lines that mix Shift-JIS and UTF-8.
class LocalTextFileTest : public SiteRootTest {
 protected:
  void SetUp() override {
    SiteRootTest::SetUp();
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    SiteRootTest::TearDown();
  }
  void Open(TextReader& f) {
    int err = 0;
    ASSERT_TRUE(OpenTextForReading(f, "\\in.txt", &err));
    ReadAsLocalText(f, reporter);
  }
  RecordingReporter reporter;
};

TEST_F(LocalTextFileTest, EachLineIsReadAsTheConverterTakesIt) {
  std::vector<std::string> lines;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) lines.push_back(std::string("fj.test\t") + static_cast<char>(lead) + static_cast<char>(trail));
    }
  }
  for (int b = 0xA1; b <= 0xDF; ++b) lines.push_back(std::string(1, static_cast<char>(b)) + "kana");
  // Pieces whose UTF-8 combinations all have JIS X 0208 forms: no warnings.
  const std::string pieces[] = {"a", " ", "comp.lang", "\xE3\x81\x82", "\xE6\x97\xA5", "\xEF\xBD\xB1", "\xC2\xA2",
                                "\xE3\x80\x9C", "\x88\xA4", "\x93\xFA\x96\x7B", "\x82\xA0", "\xB1",
                                "\xEA\x9F\x40", "\xE8\x8A\x88\xA4"};
  std::mt19937 rng(19941204);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // Every other line of UTF-8 and ASCII pieces only (the first eight).
    const auto choices = round % 2 ? 8 : std::size(pieces);
    for (auto n = rng() % 40; n > 0; --n) line += pieces[rng() % choices];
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
    expected += (taken ? out : line) + "\r\n";
  }
  ASSERT_GT(converted, 1000);
  site.Write("in.txt", bytes);

  int err = 0;
  {
    TextReader in;
    TextWriter out;
    Open(in);
    ASSERT_TRUE(CreateTextForWriting(out, SiteRootDirectory(), "out.txt", {}, &err));
    EXPECT_EQ(CopyTextLinesUpToLongLine(in, out), 0);
    EXPECT_TRUE(CloseText(out, &err));
    EXPECT_TRUE(CloseText(in, &err));
    EXPECT_EQ(site.Read("out.txt"), expected);
  }
  TextReader in;
  Open(in);
  std::string read, read_long;
  while (!TextAtEnd(in)) read += ReadTextLine(in).str() + "\r\n";
  EXPECT_TRUE(CloseText(in, &err));
  EXPECT_EQ(read, expected);
  Open(in);
  bool longer = false;
  while (!TextAtEnd(in)) read_long += ReadLongTextLine(in, 1000, &longer) + "\r\n";
  EXPECT_TRUE(CloseText(in, &err));
  EXPECT_EQ(read_long, expected);
  EXPECT_EQ(reporter.warnings, std::vector<std::string>());
}

// Each character without a JIS X 0208 form is warned about as its line is
// read, naming the file and the line, before the next line is read.
TEST_F(LocalTextFileTest, AMissingCharacterIsWarnedAboutAsItsLineIsRead) {
  SetCommandLine({"tavorin_tests"});
  site.Write("in.txt", CrLf({"山田", "a 😀 and \xE2\x91\xA0\xF0\x9F\x8D\xA3", "ok"}));
  TextReader in;
  Open(in);
  EXPECT_EQ(ReadTextLine(in), ShortText::Truncating(Sjis("山田")));
  EXPECT_EQ(reporter.warnings, std::vector<std::string>());
  EXPECT_EQ(ReadTextLine(in), ShortText::Truncating("a \x81\xAC and " + Sjis("①") + "\x81\xAC"));
  EXPECT_EQ(reporter.warnings,
            (std::vector<std::string>{
                "tavorin_tests: warning: \\in.txt line 2: U+1F600 has no JIS X 0208 character, sent as U+3013",
                "tavorin_tests: warning: \\in.txt line 2: U+1F363 has no JIS X 0208 character, sent as U+3013"}));
  EXPECT_EQ(ReadTextLine(in), ShortText("ok"));
  EXPECT_EQ(reporter.warnings.size(), 2u);
  int err = 0;
  EXPECT_TRUE(CloseText(in, &err));
  EXPECT_EQ(reporter.console, std::vector<std::string>());
  SetCommandLine({});
}

}  // namespace

TEST(SiteCharset, TheNamesASiteMayGive) {
  struct Case { const char* value; bool known; SiteCharset charset; };
  for (const Case& c : {Case{"", true, SiteCharset::kByLocale}, {"UTF-8", true, SiteCharset::kUtf8},
                        {"utf8", true, SiteCharset::kUtf8}, {"Utf_8", true, SiteCharset::kUtf8},
                        {"Shift_JIS", true, SiteCharset::kShiftJis}, {"shift-jis", true, SiteCharset::kShiftJis},
                        {"SJIS", true, SiteCharset::kShiftJis}, {"CP932", true, SiteCharset::kShiftJis},
                        {"EUC-JP", false, {}}, {"UTF-16", false, {}}, {"ISO-2022-JP", false, {}},
                        {"UTF-8x", false, {}}, {"-", false, {}}}) {
    SiteCharset charset = SiteCharset::kByLocale;
    EXPECT_EQ(ParseSiteCharset(c.value, &charset), c.known) << c.value;
    if (c.known) {
      EXPECT_EQ(charset, c.charset) << c.value;
    }
  }
  EXPECT_EQ(UnknownSiteCharsetReport("EUC-JP"), ": NETWORK.DEF: tavorin.Charset EUC-JP is unknown (UTF-8 or Shift_JIS)");
  EXPECT_EQ(UnknownSiteCharsetReport("\xE6\x97\xA5"),
            ": NETWORK.DEF: tavorin.Charset \\xE6\\x97\\xA5 is unknown (UTF-8 or Shift_JIS)");
}

// In a site that names UTF-8, a line that is not UTF-8 is never taken as
// Shift-JIS: each byte that begins no character becomes U+3013, with a warning
// naming the byte and where it stands, and the rest is converted as UTF-8.
TEST(SiteCharset, AUtf8SiteRepairsStrayBytesAndConvertsTheRest) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  const std::string geta = "\x81\xAC";
  using Lines = std::vector<std::string>;
  struct Case { std::string value; std::string sent; Lines warnings; };
  auto stray = [](int column, const char* hex) {
    return "tavorin_tests: warning: FULLNAME line 1: byte " + std::to_string(column) + " (0x" + hex +
           ") begins no UTF-8 character, sent as U+3013";
  };
  const std::vector<Case> cases = {
      {"山田 太郎", Sjis("山田 太郎"), {}},
      {"Taro", "Taro", {}},
      {"日本語の説明 caf\xE9 です", Sjis("日本語の説明 caf") + geta + Sjis(" です"), {stray(23, "E9")}},
      {"\xE6\x97", geta + geta, {stray(1, "E6"), stray(2, "97")}},             // a character cut short
      {"\xC0\xAF!", geta + geta + "!", {stray(1, "C0"), stray(2, "AF")}},     // a longer form than it needs
      {"\xED\xA0\x80", geta + geta + geta, {stray(1, "ED"), stray(2, "A0"), stray(3, "80")}},  // a surrogate
      {Sjis("日本"), geta + geta + geta + "{", {stray(1, "93"), stray(2, "FA"), stray(3, "96")}},
      {"\xFF" "😀 a", geta + geta + " a",
       {stray(1, "FF"), "tavorin_tests: warning: FULLNAME line 1: U+1F600 has no JIS X 0208 character, sent as U+3013"}},
  };
  SetCommandLine({"tavorin_tests"});
  UseSiteCharset(SiteCharset::kUtf8);
  RecordingReporter reporter;
  auto LocalTextValue = [&](std::string_view value, std::string_view name) {
    return ::LocalTextValue(value, name, reporter);
  };
  for (const Case& c : cases) {
    reporter.Clear();
    const std::string sent = LocalTextValue(c.value, "FULLNAME");
    EXPECT_EQ(reporter.warnings, c.warnings) << c.value;
    EXPECT_EQ(sent, c.sent) << c.value;
  }
  // Shift_JIS converts nothing, whatever the locale.
  setenv("LANG", "C.UTF-8", 1);
  UseSiteCharset(SiteCharset::kShiftJis);
  EXPECT_EQ(LocalTextValue("山田", "FULLNAME"), "山田");
  UseSiteCharset(SiteCharset::kByLocale);
  EXPECT_EQ(LocalTextValue("山田", "FULLNAME"), Sjis("山田"));
  EXPECT_EQ(LocalTextValue("caf\xE9", "FULLNAME"), "caf\xE9");  // by the locale: taken as Shift-JIS
  unsetenv("LANG");
  SetCommandLine({});
}
