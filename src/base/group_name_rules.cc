#include "base/group_name_rules.h"

#include <cstddef>

namespace {

constexpr std::size_t kMostComponents = 10;

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (s == n) return true;
  }
  return false;
}

}  // namespace

std::string GroupNameRuleFault(std::string_view name, GroupUse use) {
  const std::size_t dot = name.find('.');
  const std::string_view first = name.substr(0, dot);
  if (dot == std::string_view::npos) {
    if (IsOneOf(name, {"control", "junk", "poster"})) {
      return "\"" + std::string(name) + "\" is a pseudo-group of the server's own";
    }
    if (IsOneOf(name, {"to", "example"})) return "\"" + std::string(name) + "\" is a reserved name";
  } else if (IsOneOf(first, {"control", "to", "example"})) {
    return std::string(first) + ".* is a reserved hierarchy";
  }
  if (use == GroupUse::kRemove) return {};
  std::size_t components = 0;
  for (std::size_t start = 0; start <= name.size(); ++components) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (IsOneOf(component, {"all", "ctl"})) {
      return "the component \"" + std::string(component) + "\" is reserved";
    }
    start = end + 1;
  }
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return "servers create groups in lower case only";
  }
  if (components > kMostComponents) return "servers create groups of at most 10 components";
  return {};
}
