/*
 * Turns bytes into hex digits by looking up each half in a table, and escapes unprintable bytes
 * with the same digits.
 */
#include "base/hex.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

std::string HexDigits(unsigned char byte) { return {kDigits[byte >> 4], kDigits[byte & 0xF]}; }

std::string HexByte(unsigned char byte) { return "0x" + HexDigits(byte); }

std::string EscapedForDisplay(std::string_view bytes) {
  std::string shown;
  // A lower bound: an escaped byte takes four characters.
  shown.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += HexDigits(b);
    }
  }
  return shown;
}
