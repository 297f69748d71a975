// Text between Shift-JIS (CP932) and UTF-8, through the C library's iconv.
// Each direction's descriptor is opened at its first use and kept for the run:
// the console converts every line it shows.
#pragma once

#include <string>
#include <string_view>

enum class Charset { kShiftJis, kUtf8 };

struct Conversion {
  std::string text;
  bool exact = true;  // false when a byte did not convert or the conversion is unavailable
};

// A byte that does not convert becomes "?". With `carry`, an incomplete
// sequence at the end is kept there instead and put in front of the next
// call's input. When the C library has no such conversion, the input comes
// back unchanged.
Conversion ConvertText(std::string_view in, Charset from, Charset to, std::string* carry = nullptr);
