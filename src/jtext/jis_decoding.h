// ISO-2022-JP read back into Shift-JIS, for showing what a message carries:
// a line's escape sequences (ESC $ B and ESC $ @ two-byte, ESC ( B and
// ESC ( J one-byte, ESC ( I half-width katakana) and the MIME encoded-words of
// a header ("=?ISO-2022-JP?B?...?=", any letter case, B or Q). Pure.
#pragma once

#include <string>
#include <string_view>

// The line in Shift-JIS. A pair that is no JIS X 0208 code, and an escape
// sequence it does not know, are kept as they are.
std::string JisToSjis(std::string_view jis);

// A header line with each ISO-2022-JP encoded-word replaced by its text (in
// Shift-JIS) and the blanks between two adjacent words dropped; the rest of
// the line is read by JisToSjis.
std::string DecodeHeaderText(std::string_view line);
