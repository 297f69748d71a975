/*
 * Checks the number, search, case and quoting helpers on the inputs where their rules show: width
 * zero, empty texts, broken partial matches and bytes above 0x7F.
 */
#include "base/text_helpers.h"

#include <gtest/gtest.h>

TEST(TextHelpers, ZeroPaddedKeepsExactlyWidthCharacters) {
  struct Case { std::uint16_t value, width; const char* expected; };
  // Width 0 drops every digit, and 65535, the largest value, gains two zeros to fill 7 characters.
  for (const Case& c : {Case{7, 2, "07"}, {0, 2, "00"}, {94, 2, "94"}, {123, 2, "23"}, {5, 0, ""},
                        {65535, 7, "0065535"}}) {
    EXPECT_EQ(ZeroPadded(c.value, c.width), ShortText::Truncating(c.expected)) << c.value << "/" << c.width;
  }
  EXPECT_EQ(NumberText(0), ShortText("0"));
  EXPECT_EQ(NumberText(65535), ShortText("65535"));
}

TEST(TextHelpers, StartsWithIsByteExact) {
  EXPECT_TRUE(StartsWith("", ""));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("", "a"));
  EXPECT_FALSE(StartsWith("From: x", "from: "));
  EXPECT_TRUE(StartsWith("from: x", "from: "));
  EXPECT_FALSE(StartsWith("fr", "from"));
}

TEST(TextHelpers, ContainsTextNeverStepsBack) {
  struct Case { const char* text; const char* pattern; bool expected; };
  // In "..newsDir" the second dot meets 'n' and is used up by the reset, so the scan reaches
  // "newsDir" with no dot left to match.
  for (const Case& c : {Case{"x.newsDir", ".newsDir", true}, {"SpoolDir", "SpoolDir", true},
                        {"aab", "ab", false}, {"..newsDir", ".newsDir", false}, {"ab", "abc", false},
                        {"abc", "", false}, {"", "a", false}, {"MyHostname", "Hostname", true},
                        {"Miravone.libDir", ".libDir", true}}) {
    EXPECT_EQ(ContainsText(ShortText::Truncating(c.text), ShortText::Truncating(c.pattern)), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(TextHelpers, CaseMappingTouchesEveryByteInRange) {
  EXPECT_EQ(LowerAscii("Alias"), ShortText("alias"));
  EXPECT_EQ(LowerAscii("\x83\x41"), ShortText("\x83\x61"));  // ア becomes ヂ: the second byte is 'A'
  EXPECT_EQ(UpperAscii("\x83\x61"), ShortText("\x83\x41"));
  // Both bytes are capital letters in Latin-1, so a locale-aware mapping could change them; the
  // ASCII mapping must not.
  EXPECT_EQ(LowerAscii("\xC1\xDA"), ShortText("\xC1\xDA"));
  EXPECT_EQ(UpperAscii("guest@x"), ShortText("GUEST@X"));
}

TEST(TextHelpers, AQuotedValueStaysOneLine) {
  EXPECT_EQ(QuotedValue("0"), "\"0\"");
  EXPECT_EQ(QuotedValue(""), "\"\"");
  EXPECT_EQ(QuotedValue("5\r\nX-Injected: 1"), "\"5\\x0D\\x0AX-Injected: 1\"");
  // The length 6 is given because the literal holds a zero byte, where a plain C string would end
  // after "a".
  EXPECT_EQ(QuotedValue(std::string("a\0\x7F\x1B\x82\xA0", 6)), "\"a\\x00\\x7F\\x1B\x82\xA0\"");  // Shift-JIS kept
}
