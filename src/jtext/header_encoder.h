// Header lines with Japanese text: each maximal run of Shift-JIS two-byte
// characters becomes one MIME encoded-word (ISO-2022-JP, base64); every other
// byte stays where it is. No folding: the line stays one line, cut at 255 bytes.
#pragma once

#include "base/short_text.h"

inline constexpr const char kMimeCharset[] = "ISO-2022-JP";

ShortText EncodeHeaderText(const ShortText& header, const ShortText& charset);

ShortText Base64OfJisRun(const ShortText& run);
// Base64 of the first `count` (1-3) bytes of `group`, padded with "=".
ShortText Base64Group(const ShortText& group, int count);
ShortText MakeEncodedWord(const ShortText& charset, const ShortText& encoding, const ShortText& text);

// 8-bit operations; an operand outside 0-255 is run-time error 201 (FailRangeCheck).
int ShiftLeft8(int value, int count);
int ShiftRight8(int value, int count);
int Or8(int a, int b);
int And8(int a, int b);
