/*
 * Compares SjisToJisWhole with a reference conversion, on chosen lines and on random ones.
 * Splitting a long two-byte run adds a leave and re-enter pair that the reference lacks, so most
 * comparisons strip those pairs with WithoutSeams first. Where SjisToJis can hold the whole line,
 * the two results must match byte for byte. Lines with escape sequences of their own are tested
 * apart, for how they end.
 */
#include "jtext/jis_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jtext/sjis_to_jis.h"
#include "support/jis_reference.h"
#include "support/tool_runner.h"

namespace {

// The joins between pieces that split a two-byte run: leave and re-enter.
std::string WithoutSeams(std::string jis) {
  // The search resumes at the same index, because the erase moves the following text there.
  for (std::size_t at = jis.find("\x1b(J\x1b$B"); at != std::string::npos; at = jis.find("\x1b(J\x1b$B", at)) {
    jis.erase(at, 6);
  }
  return jis;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(SjisToJisWhole, LongLinesAreConvertedWholeAndEndInOneByteMode) {
  const std::string kanji = Sjis("山");
  // `exact` marks lines that need no split inside a two-byte run, so their result must equal the
  // reference with no seam removed. The first case is not exact: 254 bytes of pairs, 6 of escapes
  // and the letter make 261, over the 255 that SjisToJis holds, and the first piece ends at byte
  // 238, between two pairs.
  struct Case { const char* what; std::string line; bool exact; };
  const std::vector<Case> cases = {
      {"127 two-byte characters and a letter (cut today inside two-byte mode)", Repeat(kanji, 127) + "x", false},
      {"255 letters", std::string(255, 'a'), true},
      {"a two-byte character and a letter in turn", Repeat(kanji + "a", 85), true},
      // Half-width katakana are two-byte characters once widened: one run, split into pieces.
      {"a two-byte character and half-width katakana in turn", Repeat(kanji + "\xB6", 85), false},
      {"a run longer than a piece, split between two characters", Repeat(kanji, 300), false},
      {"535 bytes", Repeat(kanji + "abc", 107), true},
      {"short and ordinary", Sjis("日本語 text"), true},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    const std::string whole = SjisToJisWhole(c.line);
    const std::string reference = fuzz::ReferenceJis(c.line);
    if (c.exact) {
      EXPECT_EQ(whole, reference) << c.what;
    }
    EXPECT_EQ(WithoutSeams(whole), reference) << c.what;
    // Plain ASCII results hold no ESC; for them rfind gives npos and substr would throw.
    if (whole.find('\x1b') != std::string::npos) {
      EXPECT_EQ(whole.substr(whole.rfind('\x1b'), 3), "\x1b(J") << c.what;
    }
  }
}

TEST(SjisToJisWhole, AgreesWithTheConverterWhereItsResultFits) {
  std::mt19937 random(20261220);
  // 5C and 40 are ASCII on their own but trail bytes after a lead byte, so a cut at the wrong
  // place changes the text. B6 DE is a katakana with its voiced mark, which must stay together.
  const char alphabet[] = {'a', ' ', '\\', '\x82', '\xa0', '\x88', '\x9f', '\xe0', '\x40', '\xfc', '\xb6', '\xde'};
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 600, '\0');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    const std::string whole = SjisToJisWhole(line);
    EXPECT_EQ(WithoutSeams(whole), fuzz::ReferenceJis(line)) << round;
    if (line.size() <= 255) {
      std::size_t used = 0;
      ShortText cut = SjisToJis(ShortText(line), nullptr, &used);
      // `used` short of the line's length means the converter ran out of room, and its cut result
      // proves nothing about the whole.
      if (used == line.size()) {
        EXPECT_EQ(whole, cut.str()) << round;
      }
    }
  }
}

TEST(SjisToJisWhole, ALongLineLeftInTwoByteModeByItsOwnEscapesIsClosedOnceAtItsEnd) {
  const std::string open = "\x1b$B", close = "\x1b(J";
  struct Case { const char* what; std::string line, whole; };
  // These compare in full, without WithoutSeams, so a stray escape between pieces fails. In the
  // last case the run's own ESC ( J already closes the line, and no second one may follow.
  const std::vector<Case> cases = {
      // The pieces join to the line as it was: no escape between them.
      {"open over the pieces", open + Repeat("ab", 200), open + Repeat("ab", 200) + close},
      {"closed before the end", open + Repeat("ab", 200) + "\x1b(B.", open + Repeat("ab", 200) + "\x1b(B."},
      {"an ISO-2022-JP line of 400 bytes", Repeat(open + "$3$s" + close + " ", 40), Repeat(open + "$3$s" + close + " ", 40)},
      {"open at 253 bytes of 300", Repeat("a", 253) + open + Repeat("b", 44), Repeat("a", 253) + open + Repeat("b", 44) + close},
      {"ESC at the very end", Repeat("a", 300) + open + "x\x1b", Repeat("a", 300) + open + "x\x1b" + close},
      {"open, then Shift-JIS", open + Repeat("a", 300) + Sjis("山"), open + Repeat("a", 300) + "\x1b$B;3" + close},
  };
  for (const Case& c : cases) {
    const std::string whole = SjisToJisWhole(c.line);
    EXPECT_EQ(whole, c.whole) << c.what;
    EXPECT_FALSE(EndsOutsideOneByteMode(whole)) << c.what;
  }
}

TEST(SjisToJisWhole, RandomLinesWithEscapesEndInOneByteMode) {
  std::mt19937 random(20261221);
  // Draws from these bytes form complete, broken and cut-off escape sequences, mixed with
  // Shift-JIS pairs.
  const char alphabet[] = {'a', '\x1b', '$', '(', 'B', 'J', '@', '\x82', '\xa0', '\x88', '\x9f', '\xb6'};
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 600, '\0');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    const std::string whole = SjisToJisWhole(line);
    EXPECT_FALSE(fuzz::ReferenceEndsOutsideOneByteMode(whole)) << round;
    for (unsigned char b : whole) ASSERT_LT(b, 0x80) << round;
    // Both sides are stripped here, since the line's own escapes can spell the same six bytes as a
    // seam.
    EXPECT_EQ(WithoutSeams(whole), WithoutSeams(fuzz::ReferenceJis(line))) << round;
    if (line.size() <= 255) {
      std::size_t used = 0;
      ShortText cut = SjisToJis(ShortText(line), nullptr, &used);
      if (used == line.size()) {
        EXPECT_EQ(whole, cut.str()) << round;
      }
    }
  }
}
