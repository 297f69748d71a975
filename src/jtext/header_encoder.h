// Header lines with Japanese text: each word that holds characters that are
// not ASCII (Shift-JIS pairs, half-width katakana, any other byte of 0x80 or
// above), together with the ASCII spaces between two such words, becomes one
// MIME encoded-word ("=?" charset "?B?" and the base64 of the run's
// ISO-2022-JP form, "?="), so that decoders show those spaces. A word ends at
// a space, a tab or another control character, a parenthesis or a double
// quote: an encoded-word is never joined to other text (a decoder would show
// it undecoded), the parentheses of a comment stay outside it, and so do
// control characters. Every other byte stays where it
// is. No folding and nothing cut: the line stays one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "jtext/sjis_to_jis.h"

inline constexpr const char kMimeCharset[] = "ISO-2022-JP";

// The bytes a buffer for the encoding of `size` header bytes with a charset
// name of `charset_size` bytes needs (a run of one byte, between two ASCII
// bytes, takes its most: an encoded-word of 19 bytes and the charset name).
constexpr std::size_t EncodeHeaderTextBufferSize(std::size_t size, std::size_t charset_size) {
  return size * (27 + charset_size);
}

// Encodes the whole of `header` into `out`, which holds at least
// EncodeHeaderTextBufferSize(header.size(), charset.size()) bytes, and returns
// how many bytes it wrote. `substituted`, when given, gets the codes sent as
// 〓 appended (see SjisToJis).
std::size_t EncodeHeaderText(std::string_view header, std::string_view charset, char* out,
                             JisSubstitutions* substituted = nullptr);
// EncodeHeaderText as a string.
std::string EncodedHeaderText(std::string_view header, std::string_view charset,
                              JisSubstitutions* substituted = nullptr);

// Whether a run begins at header[i]: a byte of 0x80 or above, or the first
// byte of a word that holds one.
bool HeaderRunStartsAt(std::string_view header, std::size_t i);
// Where the run that starts at header[i] ends: the end of its word and of
// every word holding a byte of 0x80 or above that follows it after spaces
// only, with those spaces. A voiced mark after half-width katakana is a
// character of its own here; SjisToJis joins the two, since the run holds both.
std::size_t HeaderRunEnd(std::string_view header, std::size_t i);
