/*
 * Checks the digits of all 256 byte values and the escaping of chosen texts.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

TEST(Hex, EveryByteHasTwoUpperCaseDigits) {
  for (int b = 0; b < 256; ++b) {
    const std::string digits = HexDigits(static_cast<unsigned char>(b));
    // Stops the test here on a wrong size, before stoi could throw on empty text.
    ASSERT_EQ(digits.size(), 2u);
    EXPECT_EQ(std::stoi(digits, nullptr, 16), b);
    // stoi reads either letter case, so lower-case digits need this check of their own.
    EXPECT_EQ(digits.find_first_of("abcdef"), std::string::npos) << digits;
  }
  EXPECT_EQ(HexByte(0x1B), "0x1B");
  EXPECT_EQ(HexByte(0x00), "0x00");
}

TEST(Hex, OnlyPrintableAsciiIsShownAsItIs) {
  struct Case {
    std::string bytes, shown;
  } cases[] = {
      {"200 ready", "200 ready"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b$B", "\\x1B$B"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"C:\\path", "C:\\path"},  // DOS paths keep their backslashes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedForDisplay(c.bytes), c.shown) << c.shown;
}
