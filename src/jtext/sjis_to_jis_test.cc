#include "jtext/sjis_to_jis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/jis_reference.h"
#include "support/tool_runner.h"

namespace {

// The conversion into a buffer of exactly the size asked for, so that a
// sanitizer build sees any byte written past it.
std::string ConvertAt(SimdLevel level, const std::string& bytes, JisSubstitutions* substituted) {
  const std::size_t size = SjisToJisBufferSize(bytes.size());
  std::unique_ptr<char[]> buffer(new char[size]);
  const std::size_t written = SjisToJisAt(level, bytes, buffer.get(), substituted);
  EXPECT_LE(written, 5 * bytes.size() + 7);
  return std::string(buffer.get(), written);
}

// The conversion at every kernel level this processor runs (base/simd_level)
// and by SjisToJis itself: all give the same bytes and the same reports, or
// the level that differs is named.
std::string Convert(const std::string& bytes, JisSubstitutions* substituted = nullptr) {
  JisSubstitutions plain_reports;
  const std::string plain = ConvertAt(SimdLevel::kScalar, bytes, &plain_reports);
  for (SimdLevel level : AvailableSimdLevels()) {
    if (level == SimdLevel::kScalar) continue;
    JisSubstitutions reports;
    EXPECT_EQ(ConvertAt(level, bytes, &reports), plain) << SimdLevelName(level);
    EXPECT_EQ(reports.codes, plain_reports.codes) << SimdLevelName(level);
  }
  const std::size_t size = SjisToJisBufferSize(bytes.size());
  std::unique_ptr<char[]> buffer(new char[size]);
  EXPECT_EQ(std::string(buffer.get(), SjisToJis(bytes, buffer.get())), plain);
  if (substituted) substituted->codes.insert(substituted->codes.end(), plain_reports.codes.begin(),
                                            plain_reports.codes.end());
  return plain;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::vector<int> Substituted(const std::string& bytes) {
  JisSubstitutions substituted;
  Convert(bytes, &substituted);
  return std::vector<int>(substituted.codes.begin(), substituted.codes.end());
}

}  // namespace

TEST(SjisToJis, PairsAndLines) {
  struct Case { const char* input; const char* result; };
  const Case cases[] = {
      // Pair arithmetic across the trail ranges and both lead ranges.
      {"81 40", "< 21 21 >"}, {"81 7E", "< 21 5F >"}, {"81 80", "< 21 60 >"},
      {"81 9E", "< 21 7E >"}, {"81 9F", "< 22 21 >"}, {"82 A0", "< 24 22 >"},
      {"88 9F", "< 30 21 >"}, {"9F FC", "< 5E 7E >"}, {"E0 40", "< 5F 21 >"},
      {"EA A4", "< 74 26 >"},
      // Whole lines.
      {"", ""},
      {"4E 82 B1 82 F1 82 C9 82 BF 82 CD", "4E < 24 33 24 73 24 4B 24 41 24 4F >"},
      {"93 FA 96 7B 20 8C EA", "< 46 7C 4B 5C > 20 < 38 6C >"},
      {"4E 8A BF 8E 9A", "4E < 34 41 3B 7A >"},
      // Lead byte + 7F: the lead byte is no character, 7F stays, the run closed first.
      {"82 A0 82 7F", "< 24 22 22 2E > 7F"},
      // Greedy: the second byte of a pair (88, itself a lead byte) is not
      // tested again; a lead byte before a non-trail byte stands alone.
      {"82 88 9F", "< 23 68 22 2E >"},
      {"4E 82 20 41", "4E < 22 2E > 20 41"},
      // Control bytes and ASCII stay; every other single byte is a substitute.
      {"80 A0 FD FE FF 7F 1B 0D", "< 22 2E 22 2E 22 2E 22 2E 22 2E > 7F 1B 0D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(Bytes(c.input)), Bytes(c.result)) << c.input;
  }
}

TEST(SjisToJis, HalfWidthKatakanaBecomeFullWidthWithTheirMarksJoined) {
  struct Case { const char* input; const char* result; };
  const Case cases[] = {
      {"4E 83 65 83 58 83 67 20 74 65 73 74 20 B6 C0 B6 C5",  // テスト test ｶﾀｶﾅ
       "4E < 25 46 25 39 25 48 > 20 74 65 73 74 20 < 25 2B 25 3F 25 2B 25 4A >"},
      {"A1 A2 A3 A4 A5 B0", "< 21 23 21 56 21 57 21 22 21 26 21 3C >"},  // ｡｢｣､･ｰ
      {"A6 A7 AF DD", "< 25 72 25 21 25 43 25 73 >"},                   // ｦｧｯﾝ
      {"D4 CF C0 DE", "< 25 64 25 5E 25 40 >"},                         // ﾔﾏﾀﾞ: ヤマダ
      {"B3 DE B6 DE C4 DE", "< 25 74 25 2C 25 49 >"},                   // ｳﾞｶﾞﾄﾞ: ヴガド
      {"CA DE CA DF CE DF", "< 25 50 25 51 25 5D >"},                   // ﾊﾞﾊﾟﾎﾟ: バパポ
      // No combined form: the mark stays a full-width ゛ or ゜.
      {"B1 DE DC DE B6 DF", "< 25 22 21 2B 25 6F 21 2B 25 2B 21 2C >"},  // ア゛ワ゛カ゜
      {"DE DF", "< 21 2B 21 2C >"},
      // A mark after a full-width kana is not joined to it.
      {"83 4A DE", "< 25 2B 21 2B >"},
      // Between two pairs, in one run.
      {"82 A0 B6 82 A0", "< 24 22 25 2B 24 22 >"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(Bytes(c.input)), Bytes(c.result)) << c.input;
    EXPECT_TRUE(Substituted(Bytes(c.input)).empty()) << c.input;
  }
}

TEST(SjisToJis, CodesWithoutAJisX0208CharacterAreSentAsGetaAndReported) {
  struct Case { const char* input; const char* result; std::vector<int> reported; };
  const Case cases[] = {
      {"FB FC", "< 22 2E >", {0xFBFC}},                   // 髙, IBM extension
      {"FA B1", "< 22 2E >", {0xFAB1}},                   // 﨑, IBM extension
      {"ED 40 EE EC", "< 22 2E 22 2E >", {0xED40, 0xEEEC}},  // NEC-selected IBM extensions
      {"FA 40 FC 4B", "< 22 2E 22 2E >", {0xFA40, 0xFC4B}},
      {"F0 40 F9 FC", "< 22 2E 22 2E >", {0xF040, 0xF9FC}},  // user-defined area
      {"81 AD 82 40 84 BF 85 40", "< 22 2E 22 2E 22 2E 22 2E >",  // unassigned cells and rows
       {0x81AD, 0x8240, 0x84BF, 0x8540}},
      {"98 72 98 73 EA A5 EB 40", "< 4F 53 22 2E 22 2E 22 2E >", {0x9873, 0xEAA5, 0xEB40}},
      {"4E 88 9F 82", "4E < 30 21 22 2E >", {0x82}},      // a lead byte cut from its trail byte
      {"80 41 A0 FD", "< 22 2E > 41 < 22 2E 22 2E >", {0x80, 0xA0, 0xFD}},
      // 〓 written as itself is no substitute.
      {"81 AC", "< 22 2E >", {}},
      // NEC's row 13 stays as the arithmetic gives it, apart from its empty cells.
      {"87 40 87 8D 87 9C 87 5F", "< 2D 21 2D 6D 2D 7C 2D 40 >", {}},  // ① ㈱ ∪ ㍉
      {"87 5E 87 76 87 9D 87 9E", "< 22 2E 22 2E 22 2E 22 2E >", {0x875E, 0x8776, 0x879D, 0x879E}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(Bytes(c.input)), Bytes(c.result)) << c.input;
    EXPECT_EQ(Substituted(Bytes(c.input)), c.reported) << c.input;
  }
}

TEST(SjisToJis, ReportsAreAppendedAcrossConversions) {
  JisSubstitutions substituted;
  Convert(Bytes("FA 40"), &substituted);
  std::string out = "kept";
  AppendSjisToJis(out, Bytes("41 F0 40 80"), &substituted);
  EXPECT_EQ(out, "kept" + Bytes("41 < 22 2E 22 2E >"));
  EXPECT_EQ(std::vector<int>(substituted.codes.begin(), substituted.codes.end()),
            (std::vector<int>{0xFA40, 0xF040, 0x80}));
}

TEST(SjisToJis, LongLinesAreConvertedWhole) {
  const std::string kanji = Sjis("山");
  struct Case { const char* what; std::string line; };
  const std::vector<Case> cases = {
      {"127 two-byte characters and a letter", Repeat(kanji, 127) + "x"},
      {"255 letters", std::string(255, 'a')},
      {"a two-byte character and a letter in turn", Repeat(kanji + "a", 85)},
      {"a two-byte character and half-width katakana in turn", Repeat(kanji + "\xB6", 85)},
      {"a run of 600 bytes", Repeat(kanji, 300)},
      {"535 bytes", Repeat(kanji + "abc", 107)},
      {"half-width katakana between letters", Repeat("a\xB6", 300)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.line), fuzz::ReferenceJis(c.line)) << c.what;
  }
  // One run, however long: a single escape on either side.
  EXPECT_EQ(Convert(Repeat(kanji, 300)), "\x1b$B" + Repeat(";3", 300) + "\x1b(J");
}

// Where a line is taken in windows of 64 bytes, a pair may fall across the
// end of one: every place of a run's start and end and of the line's end
// around the first two window ends, with pairs whose second byte is ASCII
// (a lead byte after a lead byte), a lone lead byte at the line's end and a
// pair the window step leaves to the plain rules.
TEST(SjisToJis, PairsAcrossTheEndOfAWindowAreWhole) {
  const std::vector<std::string> units = {Sjis("山"), Bytes("95 5C"), Bytes("88 9F"), Bytes("E0 E0"),
                                          Bytes("82 A0"), Bytes("81 40"), Bytes("EA A4"), Bytes("F0 40"),
                                          Bytes("85 40")};
  for (std::size_t ascii = 0; ascii <= 70; ++ascii) {
    for (std::size_t pairs = 1; pairs <= 40; ++pairs) {
      for (const std::string& unit : units) {
        const std::string line = std::string(ascii, 'a') + Repeat(Sjis("山"), static_cast<int>(pairs)) + unit;
        ASSERT_EQ(Convert(line), fuzz::ReferenceJis(line)) << ascii << " " << pairs;
        ASSERT_EQ(Convert(line + ""), fuzz::ReferenceJis(line + "")) << ascii << " " << pairs;
        ASSERT_EQ(Convert(line + "b" + unit), fuzz::ReferenceJis(line + "b" + unit)) << ascii << " " << pairs;
      }
    }
  }
}

TEST(SjisToJis, TheBufferSizeHoldsTheLongestResults) {
  // The longest results for their size: lone bytes of 0x80 or above between
  // ASCII ones, each opening a run of its own, at every length up to 40.
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const char* unit : {"\xB6" "a", "a" "\xB6", "\x80", "\xB6"}) {
      std::string line;
      while (line.size() < n) line += unit;
      line.resize(n);
      EXPECT_EQ(Convert(line), fuzz::ReferenceJis(line)) << n << " " << unit;
      EXPECT_EQ(Convert(line + "\x1b$B"), fuzz::ReferenceJis(line + "\x1b$B")) << n << " " << unit;
    }
  }
}

TEST(SjisToJis, EveryLineStartsAndEndsInOneByteMode) {
  char out[SjisToJisBufferSize(0)];
  EXPECT_EQ(SjisToJis(std::string_view(), out), 0u);
  EXPECT_EQ(Convert(Bytes("82 A0")), Bytes("< 24 22 >"));
  EXPECT_EQ(Convert(Bytes("41 42")), Bytes("41 42"));
  EXPECT_EQ(Convert(Bytes("41 82 A0")), Bytes("41 < 24 22 >"));
  EXPECT_EQ(Convert(Bytes("B6")), Bytes("< 25 2B >"));
}

// ESC bytes of the line's own are copied as they are; a line they leave
// outside one-byte mode gets ESC ( J at its end.
TEST(SjisToJis, ALineLeftInTwoByteModeByItsOwnEscapesIsClosed) {
  const std::string open = "\x1b$B", close_b = "\x1b(B", close_j = "\x1b(J";
  struct Case { const char* what; std::string line, result; };
  const std::vector<Case> cases = {
      {"closed with ESC ( B", "a" + open + "$3$s" + close_b + " z", "a" + open + "$3$s" + close_b + " z"},
      {"closed with ESC ( J", open + "$3" + close_j, open + "$3" + close_j},
      {"left open", "a" + open + "$3$s", "a" + open + "$3$s" + close_j},
      {"ESC $ @ left open", "\x1b$@$3", "\x1b$@$3" + close_j},
      {"ESC ( I left open", "\x1b(I12", "\x1b(I12" + close_j},
      {"opened after it was closed", open + "$3" + close_b + open + "$s", open + "$3" + close_b + open + "$s" + close_j},
      {"ESC at the end", "abc\x1b", "abc\x1b"},
      {"ESC $ at the end", "abc\x1b$", "abc\x1b$"},
      {"ESC at the end of an open line", open + "$3\x1b", open + "$3\x1b" + close_j},
      {"ESC $ and a control byte", "\x1b$\x1b$\x1b$", "\x1b$\x1b$\x1b$"},
      // Our own run closes what the line opened.
      {"open, then Shift-JIS", open + "ab" + Bytes("82 A0"), open + "ab" + Bytes("< 24 22 >")},
      {"Shift-JIS, then open", Bytes("82 A0") + open + "ab", Bytes("< 24 22 >") + open + "ab" + close_j},
      {"a run that closes it near the end", Repeat("a", 240) + open + "xy" + Bytes("82 A0") + "b",
       Repeat("a", 240) + open + "xy" + Bytes("< 24 22 >") + "b"},
      // Long lines: closed once, at their end.
      {"255 bytes left open", open + Repeat("a", 252), open + Repeat("a", 252) + close_j},
      {"open at 253 bytes of 300", Repeat("a", 253) + open + Repeat("b", 44), Repeat("a", 253) + open + Repeat("b", 44) + close_j},
      {"closed before the end", open + Repeat("ab", 200) + "\x1b(B.", open + Repeat("ab", 200) + "\x1b(B."},
      {"an ISO-2022-JP line of 400 bytes", Repeat(open + "$3$s" + close_j + " ", 40), Repeat(open + "$3$s" + close_j + " ", 40)},
      {"ESC at the very end", Repeat("a", 300) + open + "x\x1b", Repeat("a", 300) + open + "x\x1b" + close_j},
      {"open, then Shift-JIS, long", open + Repeat("a", 300) + Sjis("山"), open + Repeat("a", 300) + "\x1b$B;3" + close_j},
  };
  for (const Case& c : cases) {
    const std::string result = Convert(c.line);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(EndsOutsideOneByteMode(result)) << c.what;
    EXPECT_EQ(result, fuzz::ReferenceJis(c.line)) << c.what;
  }
}

TEST(SjisToJis, EveryTwoByteCombinationMatchesThePlainConversion) {
  // After an opening pair, seventeen copies: sixteen go through two 8-pair
  // steps, the last one through the step on the padded rest of the line.
  // Then the copies open a run after ASCII, one to seventeen of them, the
  // line ending anywhere in a pair step.
  for (int b = 0; b < 256; ++b) {
    for (int c = 0; c < 256; ++c) {
      std::string line = Bytes("81 40") + Repeat(std::string{static_cast<char>(b), static_cast<char>(c)}, 17);
      ASSERT_EQ(Convert(line), fuzz::ReferenceJis(line)) << b << " " << c;
      ASSERT_EQ(Substituted(line), fuzz::ReferenceSubstitutions(line)) << b << " " << c;
      std::string opening = "a" + Repeat(std::string{static_cast<char>(b), static_cast<char>(c)}, 1 + (b + c) % 17);
      ASSERT_EQ(Convert(opening), fuzz::ReferenceJis(opening)) << b << " " << c;
      ASSERT_EQ(Substituted(opening), fuzz::ReferenceSubstitutions(opening)) << b << " " << c;
    }
  }
}

TEST(SjisToJis, EveryCodeIsSentAsItIsOnlyWhenItIsAssigned) {
  // Lines of 80 codes of one lead byte, so the 8-pair step sees every lane.
  for (int b = 0x81; b <= 0xFC; ++b) {
    if (b > 0x9F && b < 0xE0) continue;
    std::string line;
    for (int c = 0x40; c <= 0xFC; ++c) {
      if (c == 0x7F) continue;
      line += static_cast<char>(b);
      line += static_cast<char>(c);
      if (line.size() == 160 || c == 0xFC) {
        ASSERT_EQ(Convert(line), fuzz::ReferenceJis(line)) << b;
        line.clear();
      }
    }
  }
  int sent = 0;
  for (unsigned row = 0x21; row <= 0x7E; ++row) {
    for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
      bool expected = fuzz::Assigned(static_cast<int>(row), static_cast<int>(cell));
      ASSERT_EQ(IsSentJisCode(row, cell), expected) << row << " " << cell;
      sent += expected;
    }
  }
  EXPECT_EQ(sent, 6879 + 83);  // JIS X 0208 and NEC's row 13
  EXPECT_FALSE(IsSentJisCode(0x7F, 0x21));
  EXPECT_FALSE(IsSentJisCode(0x21, 0x7F));
  EXPECT_FALSE(IsSentJisCode(0x20, 0x21));
}

TEST(SjisToJis, MatchesThePlainConversionOnRandomLines) {
  // Runs of pairs of every lead and trail range, ASCII stretches and single
  // bytes of every class, so runs start and end anywhere in an 8-pair step.
  const unsigned char leads[] = {0x81, 0x82, 0x87, 0x88, 0x98, 0x9F, 0xE0, 0xEA, 0xED, 0xEF, 0xF0, 0xFA, 0xFC};
  const unsigned char trails[] = {0x40, 0x72, 0x73, 0x7E, 0x80, 0x9E, 0x9F, 0xA4, 0xF1, 0xF2, 0xFC};
  const unsigned char singles[] = {0x20, 0x41, 0x7F, 0x80, 0x82, 0xA0, 0xB3, 0xB6, 0xCA, 0xDE, 0xDF, 0xFD, 0xFF, 0x1B};
  std::mt19937 rng(1994);
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = rng() % 600;
    std::string line;
    while (line.size() < length) {
      auto kind = rng() % 3;
      for (auto k = rng() % 20; kind == 0 && k > 0; --k) {
        line += static_cast<char>(leads[rng() % sizeof leads]);
        line += static_cast<char>(trails[rng() % sizeof trails]);
      }
      if (kind == 1) line += std::string(rng() % 12, rng() % 2 ? 'a' : ' ');
      if (kind == 2) line += static_cast<char>(singles[rng() % sizeof singles]);
    }
    line.resize(length);
    ASSERT_EQ(Convert(line), fuzz::ReferenceJis(line)) << round;
    ASSERT_EQ(Substituted(line), fuzz::ReferenceSubstitutions(line)) << round;
  }
}

TEST(SjisToJis, RandomLinesWithEscapesEndInOneByteMode) {
  std::mt19937 random(20261221);
  const char alphabet[] = {'a', '\x1b', '$', '(', 'B', 'J', '@', '\x82', '\xa0', '\x88', '\x9f', '\xb6'};
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 600, '\0');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    const std::string result = Convert(line);
    EXPECT_FALSE(fuzz::ReferenceEndsOutsideOneByteMode(result)) << round;
    for (unsigned char b : result) ASSERT_LT(b, 0x80) << round;
    EXPECT_EQ(result, fuzz::ReferenceJis(line)) << round;
  }
}
