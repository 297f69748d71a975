// The lines the queue writer makes itself (the mail header, the envelope and
// the lines it adds to the article) are built by HeaderLine: their pieces
// joined and cut at 255 bytes, the longest line a queued file holds. The
// values that reach them are checked to fit before anything is composed
// (main/value_check), and the composer builds its own header lines whole and
// refuses one that does not fit, so nothing the operator wrote is cut here.
// Also the rules for the bytes an address may hold.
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
