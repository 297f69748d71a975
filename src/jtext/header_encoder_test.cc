#include "jtext/header_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/range_check.h"
#include "platform/process_end.h"
#include "support/tool_runner.h"

namespace {

std::string Encode(const std::string& header, const char* charset = kMimeCharset) {
  return EncodeHeaderText(ShortText(header), ShortText(charset)).str();
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

}  // namespace

TEST(HeaderEncoder, EachRunOfCharactersThatAreNotAsciiBecomesOneEncodedWord) {
  struct Case { std::string header; std::string result; };
  const Case cases[] = {
      {"Organization: \x8E\x52\x93\x63\x8F\xA4\x93\x58", "Organization: =?ISO-2022-JP?B?GyRCOzNFRD4mRTkbKEo=?="},
      // An ASCII space between two runs goes into the word with them (ESC ( J,
      // the space, ESC $ B), so that decoders show it.
      {"Organization: " + Sjis("山田商店 本店"), "Organization: =?ISO-2022-JP?B?GyRCOzNFRD4mRTkbKEogGyRCS1xFORsoSg==?="},
      {Sjis("(山田 太郎)"), "(=?ISO-2022-JP?B?GyRCOzNFRBsoSiAbJEJCQE86GyhK?=)"},
      // The ideographic space 81 40 stays inside the run.
      {"(" + Sjis("山田") + "\x81\x40" + Sjis("太郎") + ")", "(=?ISO-2022-JP?B?GyRCOzNFRCEhQkBPOhsoSg==?=)"},
      // Half-width katakana are characters of the run, widened: ﾔﾏﾀﾞ 太郎 is ヤマダ 太郎.
      {"(\xD4\xCF\xC0\xDE " + Sjis("太郎") + ")", "(=?ISO-2022-JP?B?GyRCJWQlXiVAGyhKIBskQkJATzobKEo=?=)"},
      // Runs of 1, 2 and 3 characters: the pad cycle.
      {Sjis("あ"), "=?ISO-2022-JP?B?GyRCJCIbKEo=?="},
      {Sjis("あい"), "=?ISO-2022-JP?B?GyRCJCIkJBsoSg==?="},
      {Sjis("日本語"), "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhK?="},
      // Without bytes of 0x80 or above nothing changes; a stray lead byte is a
      // character of its own, sent as the substitute.
      {"", ""},
      {"From: user@gw.site.example (Taro)", "From: user@gw.site.example (Taro)"},
      {"a\x82 b\x82", "a=?ISO-2022-JP?B?GyRCIi4bKEo=?= b=?ISO-2022-JP?B?GyRCIi4bKEo=?="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.header), c.result) << c.header;
  }
}

TEST(HeaderEncoder, OnlySpacesBetweenTwoRunsJoinThem) {
  const std::string yamada = "=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=";  // 山田
  const std::string taro = "=?ISO-2022-JP?B?GyRCQkBPOhsoSg==?=";    // 太郎
  struct Case { std::string header; std::string result; };
  const Case cases[] = {
      // Spaces before the first run and after the last stay outside.
      {Sjis(" 山田 "), " " + yamada + " "},
      {Sjis("(  山田  )"), "(  " + yamada + "  )"},
      // A run of spaces joins as well: ESC ( J, two spaces, ESC $ B.
      {Sjis("山田  太郎"), "=?ISO-2022-JP?B?GyRCOzNFRBsoSiAgGyRCQkBPOhsoSg==?="},
      // Any other byte between the runs ends them: ASCII words, a tab.
      {Sjis("山田 Taro 太郎"), yamada + " Taro " + taro},
      {Sjis("山田	太郎"), yamada + "	" + taro},
      {Sjis("山田 (太郎)"), yamada + " (" + taro + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.header), c.result) << c.header;
  }
}

TEST(HeaderEncoder, CodesWithoutAJisX0208CharacterAreReported) {
  JisSubstitutions substituted;
  std::string encoded =
      EncodeHeaderText(ShortText("(" + Sjis("山") + "\xFB\xFC \xFA\xB1" + Sjis("太郎") + ") \xF0\x40"),
                       kMimeCharset, &substituted)
          .str();
  for (char ch : encoded) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << encoded;
  EXPECT_EQ(std::vector<int>(substituted.codes.begin(), substituted.codes.end()),
            (std::vector<int>{0xFBFC, 0xFAB1, 0xF040}));
  // 山〓 〓太郎 in one word, 〓 in another.
  EXPECT_EQ(encoded, "(=?ISO-2022-JP?B?GyRCOzMiLhsoSiAbJEIiLkJATzobKEo=?=) =?ISO-2022-JP?B?GyRCIi4bKEo=?=");
}

TEST(HeaderEncoder, AnOrganisationLineIsCompleteUpTo79CharactersAndCutAt80) {
  const std::string name = "Organization: ";
  std::string line79 = Encode(name + Repeat(Sjis("山"), 79));
  EXPECT_EQ(line79.size(), 252u);
  EXPECT_EQ(line79.substr(0, 30), "Organization: =?ISO-2022-JP?B?");
  EXPECT_EQ(line79.substr(line79.size() - 6), "KEo=?=");  // ... ( J, padded, closed
  std::string line80 = Encode(name + Repeat(Sjis("山"), 80));
  EXPECT_EQ(line80.size(), 255u);
  EXPECT_EQ(line80.back(), '?');
  EXPECT_EQ(line80.substr(line80.size() - 5), "Sg==?");  // the closing "=" lost
}

TEST(HeaderEncoder, AnIso2022JpCharsetInAnyCaseForcesBase64AndKeepsItsSpelling) {
  EXPECT_EQ(MakeEncodedWord("iso-2022-jp", "Q", "abc").str(), "=?iso-2022-jp?B?abc?=");
  EXPECT_EQ(MakeEncodedWord("UTF-8", "Q", "abc").str(), "=?UTF-8?Q?abc?=");
  EXPECT_EQ(Encode(Sjis("あ"), "iso-2022-jp"), "=?iso-2022-jp?B?GyRCJCIbKEo=?=");
}

TEST(HeaderEncoder, Base64GroupsAndTheByteOperations) {
  EXPECT_EQ(Base64Group("M", 1).str(), "TQ==");
  EXPECT_EQ(Base64Group("Man", 1).str(), "TQ==");  // bytes past the count count as 0
  EXPECT_EQ(Base64Group("Man", 2).str(), "TWE=");
  EXPECT_EQ(Base64Group("Man", 3).str(), "TWFu");
  EXPECT_EQ(Base64Group("\xFF\xFF\xFF", 3).str(), "////");
  EXPECT_EQ(ShiftLeft8(0xFF, 4), 0xF0);
  EXPECT_EQ(ShiftLeft8(0x81, 7), 0x80);
  EXPECT_EQ(ShiftRight8(0x80, 7), 1);
  EXPECT_EQ(ShiftRight8(0xFF, 8), 0);
  EXPECT_EQ(Or8(0xF0, 0x0F), 0xFF);
  EXPECT_EQ(And8(0xF3, 0x3C), 0x30);
}

TEST(HeaderEncoderDeathTest, AnOperandOutsideAByteIsRuntimeError201) {
  SetRangeCheckHandler(RaiseRuntimeError);  // as the tool installs it
  EXPECT_EXIT(ShiftLeft8(256, 1), ::testing::ExitedWithCode(201), "201");
  EXPECT_EXIT(ShiftRight8(-1, 1), ::testing::ExitedWithCode(201), "201");
  EXPECT_EXIT(Or8(0, 300), ::testing::ExitedWithCode(201), "201");
  EXPECT_EXIT(And8(-5, 3), ::testing::ExitedWithCode(201), "201");
}
