/*
 * Formats 16-bit numbers as decimal text, and searches, re-cases or quotes text one byte at a
 * time.
 */
#include "base/text_helpers.h"

#include <string>

#include "base/ascii_case.h"
#include "base/hex.h"

ShortText NumberText(std::uint16_t value) { return ShortText::Truncating(std::to_string(value)); }

ShortText ZeroPadded(std::uint16_t value, std::uint16_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  if (digits.size() > width) digits.erase(0, digits.size() - width);
  return ShortText::Truncating(digits);
}

bool StartsWith(const ShortText& text, const ShortText& prefix) {
  // substr stops at the end of a shorter text, so the comparison never reads past it.
  return text.view().substr(0, prefix.size()) == prefix.view() && text.size() >= prefix.size();
}

bool ContainsText(const ShortText& text, const ShortText& pattern) {
  if (pattern.empty()) return false;
  std::size_t k = 0;
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (text[j] == pattern[k]) {
      if (k + 1 == pattern.size()) return true;
      ++k;
    } else {
      // The byte that broke the match is not tried against pattern[0]: in "aab" the second 'a'
      // only resets k, and 'b' then fails against 'a'.
      k = 0;
    }
  }
  return false;
}

ShortText LowerAscii(ShortText text) {
  char* p = text.MutableData();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = AsciiLower(p[i]);
  return text;
}

ShortText UpperAscii(ShortText text) {
  char* p = text.MutableData();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = AsciiUpper(p[i]);
  return text;
}

std::string QuotedValue(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    // Where char is signed, 0x82 would be negative and pass the b < 0x20 test, so bytes are
    // compared unsigned.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      quoted += "\\x" + HexDigits(b);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}
