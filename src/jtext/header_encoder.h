// Header lines with Japanese text: each maximal run of characters that are
// not ASCII (Shift-JIS pairs, half-width katakana, any other byte of 0x80 or
// above), together with the ASCII spaces between two of them, becomes one MIME
// encoded-word (ISO-2022-JP, base64), so that decoders show those spaces;
// every other byte stays where it is. No folding: the line stays one line, cut
// at 255 bytes.
#pragma once

#include "base/short_text.h"
#include "jtext/sjis_to_jis.h"

inline constexpr const char kMimeCharset[] = "ISO-2022-JP";

// `substituted`, when given, gets the codes sent as 〓 appended (see SjisToJis).
ShortText EncodeHeaderText(const ShortText& header, const ShortText& charset,
                           JisSubstitutions* substituted = nullptr);

ShortText Base64OfJisRun(const ShortText& run, JisSubstitutions* substituted = nullptr);
// Base64 of the first `count` (1-3) bytes of `group`, padded with "=".
ShortText Base64Group(const ShortText& group, int count);
ShortText MakeEncodedWord(const ShortText& charset, const ShortText& encoding, const ShortText& text);

// 8-bit operations; an operand outside 0-255 is run-time error 201 (FailRangeCheck).
int ShiftLeft8(int value, int count);
int ShiftRight8(int value, int count);
int Or8(int a, int b);
int And8(int a, int b);
