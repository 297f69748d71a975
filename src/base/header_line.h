// The one rule for header lines. Every header line the tool writes, into the
// work file or into a queue file, is built by HeaderLine: its pieces joined
// and cut at 255 bytes, the longest line the site's text files hold. The
// queue writer reads the work file in lines of that length, so a work-file
// line built longer would be cut there anyway; building it cut says so where
// the line is made.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "base/short_text.h"

inline ShortText HeaderLine(std::initializer_list<std::string_view> pieces) {
  ShortText line;
  for (std::string_view piece : pieces) line.Append(piece);
  return line;
}

// The longest destination host whose "To: " + news user + "@" + host line (the
// mail header's and the relay envelope's) still fits in a line.
inline std::size_t LongestDomain(std::size_t news_user_size) {
  const std::size_t fixed = 4 + news_user_size + 1;
  return fixed < 255 ? 255 - fixed : 0;
}

// Bytes an address may hold where the tool puts a name into one: the local
// part of From, Approved and the Message-Id (`local`: letters, digits, "."
// and !#$%&'*+-/=?^_`{|}~), or a host name (letters, digits, ".", "-", "_").
// Anything else (a space, "<", ">", "@", "(", a byte of 0x80 or above) would
// change what the header says or make it unreadable.
inline bool IsAddressByte(unsigned char b, bool local) {
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
  if (b == '.' || b == '-' || b == '_') return true;
  if (!local) return false;
  for (char c : std::string_view("!#$%&'*+/=?^`{|}~")) {
    if (b == static_cast<unsigned char>(c)) return true;
  }
  return false;
}

// The first byte of `value` that IsAddressByte refuses, or -1.
inline int FirstNonAddressByte(std::string_view value, bool local) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (!IsAddressByte(b, local)) return b;
  }
  return -1;
}
