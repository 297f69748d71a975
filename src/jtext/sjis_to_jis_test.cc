#include "jtext/sjis_to_jis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "support/tool_runner.h"

namespace {

// Hex bytes; "<" stands for ESC $ B and ">" for ESC ( J.
std::string Bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string token, out;
  while (in >> token) {
    if (token == "<") out += "\x1B\x24\x42";
    else if (token == ">") out += "\x1B\x28\x4A";
    else out += static_cast<char>(std::stoi(token, nullptr, 16));
  }
  return out;
}

std::string Convert(const std::string& bytes) { return SjisToJis(ShortText(bytes)).str(); }

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The conversion written the plain way, cut at the end: a yardstick for the
// fast loops and their switch to checked writes near the limit.
std::string Reference(const std::string& line) {
  std::string out;
  bool run = false;
  for (std::size_t i = 0; i < line.size();) {
    unsigned b = static_cast<unsigned char>(line[i]);
    unsigned c = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    bool trail = i + 1 < line.size() && ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC));
    if (lead && trail) {
      if (!run) out += "\x1B$B";
      run = true;
      unsigned first = 2 * (b - (b <= 0x9F ? 0x71 : 0xB1)) + 1;
      unsigned second;
      if (c <= 0x7E) second = c - 0x1F;
      else if (c <= 0x9E) second = c - 0x20;
      else { second = c - 0x7E; ++first; }
      out += static_cast<char>(first);
      out += static_cast<char>(second);
      i += 2;
    } else {
      if (run) out += "\x1B(J";
      run = false;
      out += static_cast<char>(b);
      ++i;
    }
  }
  if (run) out += "\x1B(J";
  return out.substr(0, 255);
}

}  // namespace

TEST(SjisToJis, PairsAndLines) {
  struct Case { const char* input; const char* result; };
  const Case cases[] = {
      // Pair arithmetic across the trail ranges and both lead ranges.
      {"81 40", "< 21 21 >"}, {"81 7E", "< 21 5F >"}, {"81 80", "< 21 60 >"},
      {"81 9E", "< 21 7E >"}, {"81 9F", "< 22 21 >"}, {"82 A0", "< 24 22 >"},
      {"88 9F", "< 30 21 >"}, {"9F FC", "< 5E 7E >"}, {"E0 40", "< 5F 21 >"},
      {"EF FC", "< 7E 7E >"}, {"F0 40", "< 7F 21 >"}, {"FC FC", "< 98 7E >"},
      // Whole lines.
      {"", ""},
      {"4E 82 B1 82 F1 82 C9 82 BF 82 CD", "4E < 24 33 24 73 24 4B 24 41 24 4F >"},
      {"4E 83 65 83 58 83 67 20 74 65 73 74 20 B6 C0 B6 C5",
       "4E < 25 46 25 39 25 48 > 20 74 65 73 74 20 B6 C0 B6 C5"},
      {"93 FA 96 7B 20 8C EA", "< 46 7C 4B 5C > 20 < 38 6C >"},
      {"4E 82 20 41", "4E 82 20 41"},
      {"4E F0 40", "4E < 7F 21 >"},
      {"4E 8A BF 8E 9A 82", "4E < 34 41 3B 7A > 82"},
      // Lead byte + 7F: two single bytes, the open run closed first.
      {"82 A0 82 7F", "< 24 22 > 82 7F"},
      // Half-width katakana between pairs closes and reopens the run.
      {"82 A0 B6 82 A0", "< 24 22 > B6 < 24 22 >"},
      // Greedy: the second byte of a pair (88, itself a lead byte) is not
      // tested again; a lead byte before a non-trail byte stands alone.
      {"82 88 9F", "< 23 68 > 9F"},
      {"82 FD 82 A0", "82 FD < 24 22 >"},
      // Bytes that belong to no pair, unchanged.
      {"80 A0 FD FE FF 7F 1B 0D", "80 A0 FD FE FF 7F 1B 0D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(Bytes(c.input)), Bytes(c.result)) << c.input;
  }
}

TEST(SjisToJis, TheCutAt255BytesFallsWhereverTheLimitIs) {
  const std::string a = Bytes("41"), pair = Bytes("82 A0"), jis = Bytes("24 22");
  const std::string enter = Bytes("<"), leave = Bytes(">");
  struct Case { int pairs; std::string result; };
  const Case cases[] = {
      {124, a + enter + Repeat(jis, 124) + leave},                // exactly 255, complete
      {125, a + enter + Repeat(jis, 125) + "\x1B"},               // inside the closing escape
      {126, a + enter + Repeat(jis, 125) + jis.substr(0, 1)},     // between the bytes of a pair
  };
  for (const Case& c : cases) {
    std::string result = Convert(a + Repeat(pair, c.pairs));
    EXPECT_EQ(result.size(), 255u) << c.pairs;
    EXPECT_EQ(result, c.result) << c.pairs;
  }
}

TEST(SjisToJis, EveryLineStartsInOneByteMode) {
  EXPECT_EQ(Convert(Bytes("82 A0")), Bytes("< 24 22 >"));
  EXPECT_EQ(Convert(Bytes("41 42")), Bytes("41 42"));
  EXPECT_EQ(Convert(Bytes("41 82 A0")), Bytes("41 < 24 22 >"));
}

TEST(SjisToJis, EveryTwoByteCombinationMatchesThePlainConversion) {
  // After an opening pair, nine copies: eight go through the 8-pair step,
  // the last one alone.
  for (int b = 0; b < 256; ++b) {
    for (int c = 0; c < 256; ++c) {
      std::string line = Bytes("81 40") + Repeat(std::string{static_cast<char>(b), static_cast<char>(c)}, 9);
      ASSERT_EQ(Convert(line), Reference(line)) << b << " " << c;
    }
  }
}

TEST(SjisToJis, MatchesThePlainConversionOnRandomLines) {
  // Runs of pairs of every lead and trail range, ASCII stretches and single
  // bytes of every class, so runs start and end anywhere in an 8-pair step.
  const unsigned char leads[] = {0x81, 0x88, 0x9F, 0xE0, 0xEF, 0xF0, 0xFC};
  const unsigned char trails[] = {0x40, 0x7E, 0x80, 0x9E, 0x9F, 0xFC};
  const unsigned char singles[] = {0x20, 0x41, 0x7F, 0x80, 0x82, 0xA0, 0xB6, 0xDF, 0xFD, 0xFF, 0x1B};
  std::mt19937 rng(1994);
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = rng() % 256;
    std::string line;
    while (line.size() < length) {
      auto kind = rng() % 3;
      for (auto k = rng() % 20; kind == 0 && k > 0; --k) {
        line += static_cast<char>(leads[rng() % sizeof leads]);
        line += static_cast<char>(trails[rng() % sizeof trails]);
      }
      if (kind == 1) line += std::string(rng() % 12, 'a');
      if (kind == 2) line += static_cast<char>(singles[rng() % sizeof singles]);
    }
    line.resize(length);
    ASSERT_EQ(Convert(line), Reference(line)) << round;
  }
}
