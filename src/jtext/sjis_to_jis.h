// Shift-JIS to ISO-2022-JP, one line at a time: each maximal run of two-byte
// characters is converted arithmetically and enclosed in ESC $ B ... ESC ( J;
// every other byte (ASCII, half-width katakana, stray lead bytes) is copied
// as it is. Each line starts and ends in one-byte mode.
#pragma once

#include "base/short_text.h"

inline bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsSjisTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The result is cut at 255 bytes wherever the cut falls, even inside a pair
// or the closing escape sequence.
ShortText SjisToJis(const ShortText& line);
