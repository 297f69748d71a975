#include "jtext/jis_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "jtext/header_folding.h"
#include "jtext/sjis_to_jis.h"

namespace {

const std::string kYamada = "\x8eR\x93\x63";             // 山田 in Shift-JIS
const std::string kYamadaJis = "\x1b$B;3ED\x1b(J";      // the same in ISO-2022-JP
const std::string kKana = "\xb6\xde";                   // ｶﾞ, half-width

}  // namespace

TEST(JisDecoding, LinesReadBackIntoShiftJis) {
  struct Case {
    std::string jis, sjis;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {kYamadaJis, kYamada},
      {"a " + kYamadaJis + " b", "a " + kYamada + " b"},
      {"\x1b$@;3ED\x1b(B", kYamada},              // the older two-byte set, back to ASCII
      {"\x1b(I\x36\x5e\x1b(B", kKana},            // half-width katakana
      {"\x1b$B!!\x1b(J", "\x81\x40"},             // the ideographic space
      {"\x1b$B~~\x1b(J", "\xef\xfc"},             // the last code of row 94
      {"\x1b$B", ""},                            // an escape alone
      {"\x1b(Z?", "\x1b(Z?"},                     // an unknown escape stays
  };
  for (const Case& c : cases) EXPECT_EQ(JisToSjis(c.jis), c.sjis) << c.jis;
}

TEST(JisDecoding, EveryJisX0208CodeRoundTrips) {
  int checked = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string jis = std::string("\x1b$B") + static_cast<char>(j1) + static_cast<char>(j2) + "\x1b(J";
      const std::string sjis = JisToSjis(jis);
      ASSERT_EQ(sjis.size(), 2u);
      JisSubstitutions substituted;
      const std::string back = SjisToJisText(sjis, &substituted);
      if (!substituted.codes.empty()) continue;  // a code the converter sends as a substitute
      EXPECT_EQ(back, jis) << j1 << " " << j2;
      ++checked;
    }
  }
  EXPECT_GT(checked, 6800);  // JIS X 0208 has 6,879 characters
}

TEST(JisDecoding, HeaderEncodedWordsAreDecoded) {
  struct Case {
    std::string line, sjis;
  };
  const Case cases[] = {
      {"Organization: =?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=", "Organization: " + kYamada},
      {"From: a@b (=?iso-2022-jp?b?GyRCOzNFRBsoSg==?=)", "From: a@b (" + kYamada + ")"},
      // The blank between two adjacent words is no part of the text.
      {"X: =?ISO-2022-JP?B?GyRCOzMbKEo=?= =?ISO-2022-JP?B?GyRCRUQbKEo=?=", "X: " + kYamada},
      {"X: =?ISO-2022-JP?Q?=1B$B;3ED=1B(J?= tail", "X: " + kYamada + " tail"},
      // Other character sets and broken words are shown as they are.
      {"X: =?UTF-8?B?5bGx?=", "X: =?UTF-8?B?5bGx?="},
      {"X: =?ISO-2022-JP?B?!!?=", "X: =?ISO-2022-JP?B?!!?="},
      {"X: =?ISO-2022-JP?B?GyRC", "X: =?ISO-2022-JP?B?GyRC"},
      {"Subject: no words", "Subject: no words"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHeaderText(c.line), c.sjis) << c.line;
  // What the header encoder writes reads back as the text it was given (a
  // half-width katakana sent as its full-width form, ｶﾞ as ガ).
  for (const std::string& line : EncodeHeaderLines("Organization: " + kYamada + " " + kKana + " Co.", "ISO-2022-JP",
                                                   255, nullptr)) {
    EXPECT_EQ(DecodeHeaderText(line), "Organization: " + kYamada + " \x83K Co.");
  }
}
