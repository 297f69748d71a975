#include "base/newsgroup_name.h"

#include <array>

namespace {

constexpr bool IsComponentByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '_';
}

std::string Hex(unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

}  // namespace

namespace {

// Each byte's class for the one pass below: a digit, another byte of a
// component, a dot, or none of them (0).
constexpr unsigned char kDigit = 1, kOther = 2, kDot = 4;
constexpr std::array<unsigned char, 256> MakeByteClasses() {
  std::array<unsigned char, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') classes[c] = kDigit;
    else if (IsComponentByte(static_cast<char>(c))) classes[c] = kOther;
    else if (c == '.') classes[c] = kDot;
  }
  return classes;
}
constexpr auto kByteClasses = MakeByteClasses();

// One pass without branches that accepts every newsgroup name and nothing
// else: a component ends at a dot or the end, and refuses the name when it
// held digits alone (an empty one included). The reason for a refusal is
// found by the checks below.
bool PlainNewsgroupName(std::string_view name) {
  unsigned bad = 0;
  unsigned digits_only = 1;
  for (char c : name) {
    const unsigned k = kByteClasses[static_cast<unsigned char>(c)];
    const unsigned dot = (k >> 2) & 1;
    bad |= (k == 0) | (dot & digits_only);
    digits_only = dot | (digits_only & k & kDigit);
  }
  return (bad | digits_only) == 0;
}

}  // namespace

std::string NewsgroupNameFault(std::string_view name) {
  if (PlainNewsgroupName(name)) return {};
  if (name.empty()) return "it is empty";
  for (char c : name) {
    if (c != '.' && !IsComponentByte(c)) return "it holds the byte " + Hex(static_cast<unsigned char>(c));
  }
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    const std::string_view component = name.substr(start, dot - start);
    if (component.empty()) return "a component is empty";
    if (component.find_first_not_of("0123456789") == std::string_view::npos) {
      return "component \"" + std::string(component) + "\" is all digits";
    }
    start = dot + 1;
  }
  return {};
}
