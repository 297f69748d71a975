// The one rule for header lines. Every header line the tool writes, into the
// work file or into a queue file, is built by HeaderLine: its pieces joined
// and cut at 255 bytes, the longest line the site's text files hold. The
// queue writer reads the work file in lines of that length, so a work-file
// line built longer would be cut there anyway; building it cut says so where
// the line is made.
#pragma once

#include <initializer_list>
#include <string_view>

#include "base/short_text.h"

inline ShortText HeaderLine(std::initializer_list<std::string_view> pieces) {
  ShortText line;
  for (std::string_view piece : pieces) line.Append(piece);
  return line;
}
