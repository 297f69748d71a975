#include "base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

TEST(AsciiCase, OnlyAsciiLettersCompareWithoutCase) {
  struct Case { std::string a, b; bool equal; };
  const Case cases[] = {
      {"", "", true},
      {"Message-ID", "message-id", true},
      {"NETWORK.DEF", "network.def", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"@", "`", false},                 // 0x40 and 0x60 differ by the case bit, but are no letters
      {"[", "{", false},
      {"\x83\x41", "\x83\x61", true},    // a trail byte that is a letter folds like any letter
      {"\xC9", "\xE9", false},           // no case outside ASCII
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0", 2), "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualIgnoringAsciiCase(c.b, c.a), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a + "tail", c.b + "t"), c.equal) << c.a << " " << c.b;
  }
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("From: x", "from:"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("Fro", "from:"));
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("anything", ""));
}

TEST(AsciiCase, BlanksAreSpaceAndTabOnly) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(IsBlank(static_cast<char>(c)), c == ' ' || c == '\t') << c;
  }
}
