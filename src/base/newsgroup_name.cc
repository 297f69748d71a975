#include "base/newsgroup_name.h"

namespace {

bool IsComponentByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '_';
}

std::string Hex(unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

}  // namespace

std::string NewsgroupNameFault(std::string_view name) {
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
