// Well-formed UTF-8 as the readers of operator text judge it: every character
// in its shortest form, no surrogates, nothing past U+10FFFF. The first
// multi-byte character of a line settles most Shift-JIS lines: a lead byte of
// 0x81-0x9F is a UTF-8 continuation byte, and one of 0xE0-0xEF is seldom
// followed by two continuation bytes.
#pragma once

#include <cstddef>

inline bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length (2 to 4) of the well-formed multi-byte character that begins
// [p, stop), or 0 when it begins with none (ASCII, a stray byte, a character
// cut short or in a longer form than it needs).
inline std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* stop) {
  const unsigned char b = *p;
  const std::ptrdiff_t left = stop - p;
  if (b < 0xC2) return 0;  // ASCII, a continuation byte, or a two-byte form of ASCII
  if (b <= 0xDF) return left >= 2 && IsUtf8Continuation(p[1]) ? 2 : 0;
  if (b <= 0xEF) {
    if (left < 3 || !IsUtf8Continuation(p[1]) || !IsUtf8Continuation(p[2])) return 0;
    if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return 0;
    return 3;
  }
  if (b <= 0xF4) {
    if (left < 4 || !IsUtf8Continuation(p[1]) || !IsUtf8Continuation(p[2]) || !IsUtf8Continuation(p[3])) return 0;
    if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

inline std::size_t Utf8SequenceLength(const char* p, const char* stop) {
  return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(stop));
}
