/*
 * Checks the in-place conversion and the line splitter with small tables of input and expected
 * result. Both tables include a CR without an LF, where the two functions differ: the conversion
 * keeps one at the end of the text, while NextLine drops it.
 */
#include "base/line_ends.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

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
  // In "\r\r\n\r\n" the first CR is followed by another CR, so it stays and the result is
  // "\r\n\n".
  for (const Case& c : cases) {
    std::string bytes = c.in;
    ConvertToLfLineEnds(bytes);
    EXPECT_EQ(bytes, c.out) << c.in;
  }
}

TEST(NextLine, LinesEndAtLfWithoutTheirLineEnds) {
  struct Case { std::string_view text; std::vector<std::string_view> lines; };
  const Case cases[] = {
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},  // a CR inside a line stays
      {"last\r", {"last"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < c.text.size();) lines.push_back(NextLine(c.text, &at));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}
