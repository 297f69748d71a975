/*
 * Runs FindTextAfterEndMark over short strings and compares the pointer it returns with an
 * expected offset, or with stop.
 */
#include "base/end_mark.h"

#include <gtest/gtest.h>

#include <string>

TEST(EndMark, OnlyLineEndsAndFurtherMarksMayFollowIt) {
  struct Case { std::string after; std::size_t text_at; };  // npos: nothing but end bytes
  const std::size_t none = std::string::npos;
  // In the last case CR, LF and Ctrl-Z are skipped, so the 0xEF at offset 3 is the text found.
  for (const Case& c : {Case{"", none}, {"\r\n", none}, {"\n\n\r", none}, {"\x1A\x1A", none},
                        {"\r\n\x1A\r\n\x1A", none}, {"x", 0}, {"\r\nmore text\r\n", 2},
                        {"\x1A\x1A" " ", 2}, {"\t", 0}, {std::string(1, '\0'), 0}, {"\r\n\x1A\xEF", 3}}) {
    const char* p = c.after.data();
    const char* stop = p + c.after.size();
    const char* found = FindTextAfterEndMark(p, stop);
    if (c.text_at == none) {
      EXPECT_EQ(found, stop) << c.after;
    } else {
      EXPECT_EQ(found, p + c.text_at) << c.after;
    }
  }
}
