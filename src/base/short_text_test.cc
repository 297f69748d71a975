/*
 * Pins down ShortText's edges: what is cut at 255 bytes, and what 1-based positions give outside
 * the text.
 */
#include "base/short_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShortText, StoringMoreThanCapacityKeepsTheFirst255Bytes) {
  std::string long_text(300, 'x');
  // Index 254 is the 255th byte, the last one kept, so Last() must find the 'y'.
  long_text[254] = 'y';
  ShortText t = ShortText::Truncating(long_text);
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.Last(), 'y');
  t.Append("more");
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ((ShortText("ab") + ShortText::Truncating(std::string(260, 'z'))).size(), 255u);
}

TEST(ShortText, PositionsAreOneBasedAndZeroWhenAbsent) {
  ShortText t("a.b.c");
  EXPECT_EQ(t.Pos('.'), 2u);
  EXPECT_EQ(t.Pos('z'), 0u);
  EXPECT_EQ(t.Pos(".c"), 4u);
  EXPECT_EQ(t.At(1), 'a');
  EXPECT_EQ(t.At(0), 0);
  EXPECT_EQ(t.At(6), 0);
}

TEST(ShortText, CopyClampsItsBounds) {
  ShortText t("hello");
  EXPECT_EQ(t.Copy(2, 3), ShortText("ell"));
  // The start rises to 1 but the count stays 2, giving "he" and not an empty text.
  EXPECT_EQ(t.Copy(-4, 2), ShortText("he"));
  EXPECT_EQ(t.Copy(3, -1), ShortText(""));
  EXPECT_EQ(t.Copy(4, 100), ShortText("lo"));
  EXPECT_EQ(t.Copy(6, 1), ShortText(""));
  EXPECT_EQ(t.Cut(2), ShortText("he"));
}
