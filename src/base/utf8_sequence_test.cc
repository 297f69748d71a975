#include "base/utf8_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rule spelled out: the lead byte's high bits give the length, the rest
// must be continuation bytes, and the character must need that length, be no
// surrogate and lie within U+10FFFF.
std::size_t DecodedLength(const std::string& s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t n = (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3 : (b(0) & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  char32_t c = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (b(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

std::size_t Length(const std::string& s) { return Utf8SequenceLength(s.data(), s.data() + s.size()); }

TEST(Utf8Sequence, EachFormAtItsBoundaries) {
  const struct {
    const char* bytes;
    std::size_t length;
  } cases[] = {
      {"a", 0},                 {"\x80", 0},              {"\xBF", 0},               // ASCII, continuation bytes
      {"\xC0\x80", 0},          {"\xC1\xBF", 0},          {"\xC2\x80", 2},           // overlong two-byte forms
      {"\xDF\xBF", 2},          {"\xC2\x41", 0},          {"\xC2\xC0", 0},
      {"\xE0\x9F\xBF", 0},      {"\xE0\xA0\x80", 3},      {"\xE3\x81\x82", 3},       // あ
      {"\xED\x9F\xBF", 3},      {"\xED\xA0\x80", 0},      {"\xEF\xBF\xBF", 3},       // surrogates refused
      {"\xE3\x81", 0},          {"\xE3\x41\x82", 0},      {"\xE3\x81\x41", 0},       // cut short, broken
      {"\xF0\x8F\xBF\xBF", 0},  {"\xF0\x90\x80\x80", 4},  {"\xF4\x8F\xBF\xBF", 4},
      {"\xF4\x90\x80\x80", 0},  {"\xF5\x80\x80\x80", 0},  {"\xFF\x80\x80\x80", 0},   // beyond U+10FFFF
      {"\xF0\x9F\x98", 0},      {"\x88\xA4", 0},          {"\xE8\x8A\xB1", 3},       // Shift-JIS 0x88A4; 花
      {"\xE0\x40", 0},          {"\xEA\xA4\x81\x40", 3},                             // Shift-JIS pairs by chance
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Length(c.bytes), c.length) << testing::PrintToString(std::string(c.bytes));
  }
}

// Every lead byte of 0x80 or above followed by bytes from each range that
// matters, cut at every length: the same answer as the rule.
TEST(Utf8Sequence, AgreesWithTheRuleOnEveryLeadByte) {
  const unsigned char after[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE3, 0xFC, 0xFF};
  int checked = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned char b1 : after) {
      for (unsigned char b2 : after) {
        for (unsigned char b3 : after) {
          const std::string s{static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                              static_cast<char>(b3)};
          for (std::size_t size = 1; size <= s.size(); ++size) {
            const std::string cut = s.substr(0, size);
            ASSERT_EQ(Length(cut), DecodedLength(cut)) << testing::PrintToString(cut);
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 128 * 13 * 13 * 13 * 4);
}

}  // namespace
