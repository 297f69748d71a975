// Fuzz support: Shift-JIS to ISO-2022-JP written as plainly as possible, and
// the way back, to hold the real converter and header encoder against.
#pragma once

#include <string>
#include <string_view>

#include "support/fuzz_support.h"

namespace fuzz {

// What each byte of a reference conversion is.
enum JisKind : char { kSingle, kEscape, kPair, kUserRow };

inline bool SjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool SjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
inline bool PairAt(std::string_view in, std::size_t i) {
  return i + 1 < in.size() && SjisLead(static_cast<unsigned char>(in[i])) &&
         SjisTrail(static_cast<unsigned char>(in[i + 1]));
}

// The JIS X 0208 row and cell of a pair, by trail range.
inline void ConvertPair(unsigned char b, unsigned char c, unsigned char* out) {
  int first = b <= 0x9F ? 2 * (b - 0x71) + 1 : 2 * (b - 0xB1) + 1;
  int second;
  if (c <= 0x7E) {
    second = c - 0x1F;
  } else if (c <= 0x9E) {
    second = c - 0x20;
  } else {
    second = c - 0x7E;
    ++first;
  }
  out[0] = static_cast<unsigned char>(first);
  out[1] = static_cast<unsigned char>(second);
}

// The uncut conversion of a line; `kinds` (when given) gets the kind of every byte.
inline std::string ReferenceJis(std::string_view in, std::string* kinds = nullptr) {
  std::string out;
  bool run = false;
  auto put = [&](unsigned char b, JisKind k) {
    out += static_cast<char>(b);
    if (kinds) *kinds += k;
  };
  auto escape = [&](const char* s) {
    for (int i = 0; i < 3; ++i) put(static_cast<unsigned char>(s[i]), kEscape);
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto b = static_cast<unsigned char>(in[i]);
    if (PairAt(in, i)) {
      if (!run) escape("\x1b$B");
      run = true;
      unsigned char jis[2];
      ConvertPair(b, static_cast<unsigned char>(in[i + 1]), jis);
      put(jis[0], b >= 0xF0 ? kUserRow : kPair);
      put(jis[1], kPair);
      ++i;
    } else {
      if (run) escape("\x1b(J");
      run = false;
      put(b, kSingle);
    }
  }
  if (run) escape("\x1b(J");
  return out;
}

// ISO-2022-JP back to Shift-JIS, for rows 21-7E; ends in one-byte mode.
inline std::string ReverseJis(std::string_view jis) {
  std::string out;
  bool two_byte = false;
  for (std::size_t i = 0; i < jis.size();) {
    if (jis.substr(i, 3) == "\x1b$B") {
      two_byte = true;
      i += 3;
    } else if (jis.substr(i, 3) == "\x1b(J") {
      two_byte = false;
      i += 3;
    } else if (two_byte) {
      FUZZ_CHECK(i + 1 < jis.size());
      int row = static_cast<unsigned char>(jis[i]);
      int cell = static_cast<unsigned char>(jis[i + 1]);
      FUZZ_CHECK(row >= 0x21 && row <= 0x7E && cell >= 0x21 && cell <= 0x7E);
      int lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
      int trail = row % 2 ? cell + 0x1F + (cell >= 0x60) : cell + 0x7E;
      out += static_cast<char>(lead);
      out += static_cast<char>(trail);
      i += 2;
    } else {
      out += jis[i++];
    }
  }
  FUZZ_CHECK(!two_byte);
  return out;
}

}  // namespace fuzz
