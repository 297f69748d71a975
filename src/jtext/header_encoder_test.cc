#include "jtext/header_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "support/tool_runner.h"

namespace {

// The encoding into a buffer of exactly the size asked for, so that a
// sanitizer build sees any byte written past it.
std::string Encode(const std::string& header, std::string_view charset = kMimeCharset) {
  const std::size_t size = EncodeHeaderTextBufferSize(header.size(), charset.size());
  std::unique_ptr<char[]> buffer(new char[size]);
  const std::size_t written = EncodeHeaderText(header, charset, buffer.get());
  EXPECT_EQ(std::string(buffer.get(), written), EncodedHeaderText(header, charset));
  return std::string(buffer.get(), written);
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
      {"a\x82 b\x82", "=?ISO-2022-JP?B?YRskQiIuGyhKIGIbJEIiLhsoSg==?="},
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

// An encoded-word joined to other text is shown undecoded by mail readers:
// a word that holds Japanese is encoded whole, up to a space, a tab, a
// parenthesis or a double quote, and decodes to the very same text.
TEST(HeaderEncoder, AWordThatHoldsJapaneseIsEncodedWhole) {
  const std::string yamada = "=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=";  // 山田
  struct Case { std::string header; std::string result; };
  const Case cases[] = {
      {Sjis("(Taro山田)"), "(=?ISO-2022-JP?B?VGFybxskQjszRUQbKEo=?=)"},
      {Sjis("(山田Taro)"), "(=?ISO-2022-JP?B?GyRCOzNFRBsoSlRhcm8=?=)"},
      {"Organization: " + Sjis("ABC商会 本店"), "Organization: =?ISO-2022-JP?B?QUJDGyRCPiYycRsoSiAbJEJLXEU5GyhK?="},
      // Words without Japanese stay as they are, also between two that hold it.
      {Sjis("(Taro 山田)"), "(Taro " + yamada + ")"},
      {Sjis("山田 Taro 山田"), yamada + " Taro " + yamada},
      {"\"" + Sjis("山田") + "\" <x@y>", "\"" + yamada + "\" <x@y>"},
      // Control characters never go into an encoded-word.
      {"\x1b" + Sjis("山田") + "\x01", "\x1b" + yamada + "\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.header), c.result) << c.header;
  }
}

TEST(HeaderEncoder, CodesWithoutAJisX0208CharacterAreReported) {
  JisSubstitutions substituted;
  std::string encoded =
      EncodedHeaderText("(" + Sjis("山") + "\xFB\xFC \xFA\xB1" + Sjis("太郎") + ") \xF0\x40", kMimeCharset, &substituted);
  for (char ch : encoded) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << encoded;
  EXPECT_EQ(std::vector<int>(substituted.codes.begin(), substituted.codes.end()),
            (std::vector<int>{0xFBFC, 0xFAB1, 0xF040}));
  // 山〓 〓太郎 in one word, 〓 in another.
  EXPECT_EQ(encoded, "(=?ISO-2022-JP?B?GyRCOzMiLhsoSiAbJEIiLkJATzobKEo=?=) =?ISO-2022-JP?B?GyRCIi4bKEo=?=");
}

TEST(HeaderEncoder, NothingIsCut) {
  const std::string name = "Organization: ";
  for (int characters : {79, 80, 81, 300}) {
    const std::string run = Repeat(Sjis("山"), characters);
    const std::string encoded = Encode(name + run);
    EXPECT_EQ(encoded, name + "=?ISO-2022-JP?B?" + Base64(SjisToJisText(run)) + "?=") << characters;
  }
  EXPECT_EQ(Encode(name + Repeat(Sjis("山"), 79)).size(), 252u);
  EXPECT_EQ(Encode(name + Repeat(Sjis("山"), 80)).size(), 256u);
  const std::string ascii(1000, 'a');
  EXPECT_EQ(Encode(ascii + " " + Sjis("あ")), ascii + " =?ISO-2022-JP?B?GyRCJCIbKEo=?=");
  EXPECT_EQ(Encode(ascii + Sjis("あ")), "=?ISO-2022-JP?B?" + Base64(SjisToJisText(ascii + Sjis("あ"))) + "?=");
}

TEST(HeaderEncoder, TheBufferSizeHoldsTheLongestResults) {
  // Lone bytes of 0x80 or above between ASCII ones, each a word of its own,
  // with a short and a long charset name.
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const char* unit : {"\xB6" "a", "a" "\xB6", "\x80", "\xB6 "}) {
      std::string header;
      while (header.size() < n) header += unit;
      header.resize(n);
      for (std::string_view charset : {std::string_view(kMimeCharset), std::string_view("x"), std::string_view()}) {
        const std::string encoded = Encode(header, charset);
        EXPECT_LE(encoded.size(), EncodeHeaderTextBufferSize(n, charset.size())) << n;
      }
    }
  }
}

TEST(HeaderEncoder, TheCharsetIsWrittenAsGivenAndTheTextIsAlwaysBase64) {
  EXPECT_EQ(Encode(Sjis("あ"), "iso-2022-jp"), "=?iso-2022-jp?B?GyRCJCIbKEo=?=");
  EXPECT_EQ(Encode("a " + Sjis("あ"), "X"), "a =?X?B?GyRCJCIbKEo=?=");
}

TEST(HeaderEncoder, ARunStartsAtTheFirstByteOfAWordThatHoldsJapanese) {
  const std::string header = Sjis("(Taro山田) ab 太");
  std::string starts;
  for (std::size_t i = 0; i < header.size(); ++i) starts += HeaderRunStartsAt(header, i) ? 's' : '.';
  // Every byte of 0x80 or above, and the first byte of a word holding one:
  //                ( T a r o 山  田  )   a b   太
  EXPECT_EQ(starts, ".s...s.s......ss");
}

TEST(HeaderEncoder, ARunEndsWithTheLastWordHoldingJapaneseThatOnlySpacesSeparate) {
  struct Case { std::string header; std::size_t from, end; };
  const Case cases[] = {
      {Sjis("Taro山田 x"), 0, 8},
      {Sjis("(Taro山田x 太郎y)"), 1, 16},
      {Sjis("山田\"太郎\""), 0, 4},
      {Sjis("山田\t太郎"), 0, 4},
      {Sjis("山田 太郎)"), 0, 9},
      {Sjis("山田 ") + "x", 0, 4},
      {Sjis("山田  "), 0, 4},
      {"a\xB6\xDE b", 1, 3},
      {"a\x82", 1, 2},                       // a lead byte at the end
      {"a\x82 \x82\x41", 1, 5},              // a lead byte before a space, then a pair
      {"\xA0\xFF\x80", 0, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderRunEnd(c.header, c.from), c.end) << c.header;
}
