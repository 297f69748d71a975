// UTF-8 text to the tool's Shift-JIS, one line at a time. JIS X 0208
// characters become their Shift-JIS pairs, with the equivalences Unicode text
// brings (U+301C and U+FF5E both as 1-33, U+2212 and U+FF0D as 1-61, U+2016
// and U+2225 as 1-34, the full-width and plain cent, pound and not signs);
// the characters of NEC's row 13 that JIS X 0208 lacks (①, ㈱, ∑) become
// their row 13 pairs (0x8740-0x879C), as a Shift-JIS file holds them;
// half-width katakana become their one-byte codes (0xA1-0xDF), as a
// conversion to Shift-JIS by hand gives them; ASCII stays as it is; every
// other character becomes U+3013 (0x81AC). The table is generated at build
// time from the C library's iconv (utf8_to_sjis_table_gen.cc).
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr char32_t kSubstituteCharacter = 0x3013;  // 〓

// For a line that is valid UTF-8 and holds a character beyond ASCII: writes
// its Shift-JIS form to `out` (never longer than the line), lists in
// `missing` the characters written as U+3013, in order, and returns true.
// For any other line (ASCII only, or not UTF-8) returns false; `out` is then
// unspecified and `missing` empty.
bool ConvertUtf8Line(std::string_view line, std::string& out, std::vector<char32_t>& missing);

// The Shift-JIS code of one character: a pair as 0xHHLL, a one-byte code as
// 0x00LL, or 0 when there is none. ASCII is its own code.
unsigned SjisCodeOf(char32_t c);
