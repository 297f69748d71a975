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
    if (whole.find('\x1b') != std::string::npos) {
      EXPECT_EQ(whole.substr(whole.rfind('\x1b'), 3), "\x1b(J") << c.what;
    }
  }
}

TEST(SjisToJisWhole, AgreesWithTheConverterWhereItsResultFits) {
  std::mt19937 random(20261220);
  const char alphabet[] = {'a', ' ', '\\', '\x82', '\xa0', '\x88', '\x9f', '\xe0', '\x40', '\xfc', '\xb6', '\xde'};
  for (int round = 0; round < 4000; ++round) {
    std::string line(random() % 600, '\0');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    const std::string whole = SjisToJisWhole(line);
    EXPECT_EQ(WithoutSeams(whole), fuzz::ReferenceJis(line)) << round;
    if (line.size() <= 255) {
      std::size_t used = 0;
      ShortText cut = SjisToJis(ShortText(line), nullptr, &used);
      if (used == line.size()) {
        EXPECT_EQ(whole, cut.str()) << round;
      }
    }
  }
}
