#include "jtext/utf8_to_sjis.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "base/line_scan.h"
#include "base/utf8_sequence.h"

namespace {

struct Converted {
  bool utf8 = false;
  std::string sjis;
  std::vector<char32_t> missing;
};

Converted Convert(std::string_view line) {
  Converted c;
  c.utf8 = ConvertUtf8Line(line, c.sjis, c.missing);
  return c;
}

// What iconv makes of `bytes` in `charset`, as UTF-8; empty when it refuses.
std::string ToUtf8(const char* charset, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", charset);
  std::string in = bytes, out(16, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dst_left);
  return out;
}

// What iconv makes of UTF-8 `text` in `charset`; empty when it refuses.
std::string FromUtf8(const char* charset, const std::string& text) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string in = text, out(16, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dst_left);
  return out;
}

TEST(Utf8ToSjis, ConvertsJapaneseKanaAndTheUnicodeEquivalences) {
  struct Case { std::string utf8, sjis; };
  const Case cases[] = {
      {"山田 太郎", "\x8E\x52\x93\x63 \x91\xBE\x98\x59"},
      {"テスト\tabc", "\x83\x65\x83\x58\x83\x67\tabc"},
      {"〓", "\x81\xAC"},
      // The wave dash and its kin as Unicode text writes them either way.
      {"〜～", "\x81\x60\x81\x60"},
      {"−－", "\x81\x7C\x81\x7C"},
      {"‖∥", "\x81\x61\x81\x61"},
      {"¢￠£￡¬￢", "\x81\x91\x81\x91\x81\x92\x81\x92\x81\xCA\x81\xCA"},
      {"―—", "\x81\x5C\x81\x5C"},
      // The yen sign and overline stay what they are, not a backslash and tilde.
      {"¥￥‾", "\x81\x8F\x81\x8F\x81\x50"},
      {"＼\\~", "\x81\x5F\\~"},
      // Half-width katakana as the one-byte codes a conversion by hand gives.
      {"ｱｲｳﾞ｡ﾟ", "\xB1\xB2\xB3\xDE\xA1\xDF"},
      {"Ω α Я", "\x83\xB6 \x83\xBF \x84\x60"},
      {"滌漾", "\x9F\xFC\xE0\x40"},  // the last pair of the first lead range, the first of the second
      {"凜熙", "\xEA\xA3\xEA\xA4"},  // the last two cells of row 84
  };
  for (const Case& c : cases) {
    Converted got = Convert(c.utf8);
    EXPECT_TRUE(got.utf8) << c.utf8;
    EXPECT_EQ(got.sjis, c.sjis) << c.utf8;
    EXPECT_TRUE(got.missing.empty()) << c.utf8;
  }
}

TEST(Utf8ToSjis, CharactersOutsideJisX0208BecomeTheSubstituteAndAreListed) {
  struct Case { std::string utf8, sjis; std::vector<char32_t> missing; };
  const Case cases[] = {
      {"ok \xF0\x9F\x98\x80!", "ok \x81\xAC!", {0x1F600}},       // an emoji
      {"髙﨑", "\x81\xAC\x81\xAC", {0x9AD9, 0xFA11}},             // IBM extensions
      {"é∑😀", "\x81\xAC\x87\x94\x81\xAC", {0xE9, 0x1F600}},     // ∑ is NEC row 13
      {"\xC2\x80", "\x81\xAC", {0x80}},                          // a C1 control
      {"\xEF\xBF\xBF", "\x81\xAC", {0xFFFF}},
      {"\xF4\x8F\xBF\xBF", "\x81\xAC", {0x10FFFF}},
  };
  for (const Case& c : cases) {
    Converted got = Convert(c.utf8);
    EXPECT_TRUE(got.utf8) << c.utf8;
    EXPECT_EQ(got.sjis, c.sjis) << c.utf8;
    EXPECT_EQ(got.missing, c.missing) << c.utf8;
  }
}

TEST(Utf8ToSjis, AsciiAndLinesThatAreNotUtf8AreLeftAlone) {
  const std::string lines[] = {
      "",
      "plain ASCII line with enough bytes to pass the word loop",
      "\x8E\x52\x93\x63 \x91\xBE\x98\x59",  // Shift-JIS
      "\xB1\xB2\xB3",                      // Shift-JIS half-width katakana
      "\xE3\x81",                          // cut inside a character
      "abc\xE3\x81\x82\xE3",               // cut after a whole one
      "\xC0\xAF", "\xC1\xBF",              // overlong forms
      "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
      "\xED\xA0\x80",                      // a surrogate
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",  // beyond U+10FFFF
      "\x80", "a\xBF" "b",                 // a continuation byte alone
      "\xE3\x81\x82\xE3\x41\x82",          // a second character broken
      "\xF0\x9F\x98\x80\x80",              // one continuation too many
  };
  for (const std::string& line : lines) {
    Converted got = Convert(line);
    EXPECT_FALSE(got.utf8) << testing::PrintToString(line);
    EXPECT_TRUE(got.missing.empty()) << testing::PrintToString(line);
  }
}

// Every JIS X 0208 character, read from Shift-JIS by iconv as SHIFT_JIS and as
// CP932 do, converts back to its own code; so do the half-width katakana.
TEST(Utf8ToSjis, EveryJisX0208CharacterComesBackToItsCode) {
  int cells = 0;
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F || (lead == 0x87 && trail < 0x9F)) continue;
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::string plain = ToUtf8("SHIFT_JIS", pair);
      if (plain.empty()) continue;
      ++cells;
      for (const std::string& utf8 : {plain, ToUtf8("CP932", pair)}) {
        Converted got = Convert(utf8 + "x");
        ASSERT_TRUE(got.utf8) << std::hex << lead << trail;
        EXPECT_EQ(got.sjis, pair + "x") << std::hex << lead << trail;
      }
    }
  }
  EXPECT_EQ(cells, 6879);
  for (int b = 0xA1; b <= 0xDF; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Convert(ToUtf8("SHIFT_JIS", one)).sjis, one);
  }
}

// Each character of NEC's row 13 (8740-879C, as CP932 reads it) comes back to
// its row 13 code, unless JIS X 0208 holds it: then to the JIS X 0208 code, as
// a conversion by hand to CP932 gives it. The IBM extensions (lead bytes
// ED-EE, FA-FC) stay substitutes.
TEST(Utf8ToSjis, NecRow13ComesBackToItsCodeUnlessJisX0208HoldsTheCharacter) {
  int row13 = 0, held = 0;
  for (int trail = 0x40; trail <= 0x9E; ++trail) {
    std::string pair{'\x87', static_cast<char>(trail)};
    std::string utf8 = ToUtf8("CP932", pair);
    if (utf8.empty()) continue;
    Converted got = Convert(utf8);
    ASSERT_TRUE(got.utf8) << std::hex << trail;
    EXPECT_TRUE(got.missing.empty()) << std::hex << trail;
    EXPECT_EQ(got.sjis, FromUtf8("CP932", utf8)) << std::hex << trail;
    if (got.sjis == pair) ++row13;
    else ++held;
  }
  EXPECT_EQ(row13, 83 - 9);  // of the 83 characters, ≒ ≡ ∫ √ ⊥ ∠ ∵ ∩ ∪ are JIS X 0208 ones (∮ is not)
  EXPECT_EQ(held, 9);
  for (const char* bytes : {"\xFB\xFC", "\xFA\xB1", "\xED\x40", "\xFA\x40", "\xEE\xEF"}) {
    Converted got = Convert(ToUtf8("CP932", bytes));
    EXPECT_EQ(got.sjis, "\x81\xAC") << testing::PrintToString(std::string(bytes));
    EXPECT_EQ(got.missing.size(), 1u);
  }
}

TEST(Utf8ToSjis, CodesOfSingleCharacters) {
  EXPECT_EQ(SjisCodeOf(U'A'), 0x41u);
  EXPECT_EQ(SjisCodeOf(U'〓'), 0x81ACu);
  EXPECT_EQ(SjisCodeOf(U'ｱ'), 0xB1u);
  EXPECT_EQ(SjisCodeOf(U'①'), 0x8740u);
  EXPECT_EQ(SjisCodeOf(U'髙'), 0u);
  EXPECT_EQ(SjisCodeOf(0x1F600), 0u);
  EXPECT_EQ(SjisCodeOf(0x110000), 0u);
}

TEST(Utf8ToSjis, ALongMixedLineConvertsAcrossTheAsciiWordLoop) {
  std::string utf8, sjis;
  for (int i = 0; i < 40; ++i) {
    utf8 += "abcdefghij日本";
    sjis += "abcdefghij\x93\xFA\x96\x7B";
  }
  Converted got = Convert(utf8);
  EXPECT_TRUE(got.utf8);
  EXPECT_EQ(got.sjis, sjis);
  EXPECT_LE(got.sjis.size(), utf8.size());
}

// The file readers keep a line as it is, without calling the converter, when
// its first byte of 0x80 or above begins no UTF-8 character. That must never
// drop a line the converter takes: every Shift-JIS pair and every pair of a
// high byte and any byte, with what may follow, and random mixed lines.
bool QuicklyRefused(const std::string& line) {
  const char* end = line.data() + line.size();
  const char* high = FindHighByte(line.data(), end);
  return high == end || Utf8SequenceLength(high, end) == 0;
}

TEST(Utf8ToSjis, ALineTheReadersRefuseAtItsFirstCharacterIsOneTheConverterRefuses) {
  const std::string before[] = {"", "fj.comp.lang\t"};
  const std::string after[] = {"", "x", "\x80", "\x80\x80", "\x82\xA0", "\xE3\x81\x82", "\x81"};
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0x00; second <= 0xFF; ++second) {
      // What makes a Shift-JIS line cheap: a lead byte of 0x81-0x9F never
      // begins a character, nor one of 0xE0-0xEF before a byte outside 0x80-0xBF.
      const bool shift_jis_refused = (first >= 0x81 && first <= 0x9F) ||
                                     (first >= 0xE0 && first <= 0xEF && (second < 0x80 || second > 0xBF));
      for (const std::string& b : before) {
        for (const std::string& a : after) {
          const std::string line = b + static_cast<char>(first) + static_cast<char>(second) + a;
          if (shift_jis_refused) {
            ASSERT_TRUE(QuicklyRefused(line)) << testing::PrintToString(line);
          }
          if (QuicklyRefused(line)) {
            ASSERT_FALSE(Convert(line).utf8) << testing::PrintToString(line);
          }
        }
      }
    }
  }

  std::mt19937 rng(20261220);
  const std::string pieces[] = {"a", " ", "group.name", "\x88\xA4", "\x93\xFA\x96\x7B", "\xB1", "\xE0\xA0",
                                "\xEA\xA4\x81", "\x81\x40", "\xE3\x81\x82", "\xE6\x97\xA5", "\xEF\xBD\xB1",
                                "\xC2\xA2", "\xF0\x9F\x98\x80", "\x80", "\xFF"};
  for (int round = 0; round < 200000; ++round) {
    std::string line;
    for (auto n = rng() % 12; n > 0; --n) line += pieces[rng() % std::size(pieces)];
    if (QuicklyRefused(line)) {
      ASSERT_FALSE(Convert(line).utf8) << testing::PrintToString(line);
    }
  }
}

}  // namespace
