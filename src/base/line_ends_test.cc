#include "base/line_ends.h"

#include <gtest/gtest.h>

TEST(LineEndsTest, CrLfBecomesLfAndNothingElseChanges) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\nlast", "a\nlast"},
      {"lf only\n", "lf only\n"},
      {"bare\rcr\r\n", "bare\rcr\n"},
      {"\r\r\n\r\n", "\r\n\n"},
      {"ends in cr\r", "ends in cr\r"},
      {std::string("\x1b$B$3\x1b(J\r\n"), std::string("\x1b$B$3\x1b(J\n")},
      {"\r", "\r"},
      {"\r\n", "\n"},
      {"\n\r\n\r", "\n\n\r"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.in;
    ConvertToLfLineEnds(bytes);
    EXPECT_EQ(bytes, c.out) << c.in;
  }
}
