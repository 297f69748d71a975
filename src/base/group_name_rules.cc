/*
 * Tests a newsgroup name against the rules in a fixed order and returns the first fault as text,
 * empty when there is none. Reserved whole names and hierarchies come first and hold for both
 * uses. A removal stops there, while a creation goes on to components, capitals and depth.
 */
#include "base/group_name_rules.h"

#include <cstddef>

namespace {

constexpr std::size_t kMostComponents = 10;

std::string Quoted(std::string_view s, std::string_view after) {
  std::string q;
  q.reserve(s.size() + after.size() + 2);
  q += '"';
  q += s;
  q += '"';
  q += after;
  return q;
}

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
    if (IsOneOf(name, {"control", "junk", "poster"})) return Quoted(name, " is a pseudo-group of the server's own");
    if (IsOneOf(name, {"to", "example"})) return Quoted(name, " is a reserved name");
  } else if (IsOneOf(first, {"control", "to", "example"})) {
    std::string rule(first);
    rule += ".* is a reserved hierarchy";
    return rule;
  }
  if (use == GroupUse::kRemove) return {};
  // Every line of a checkgroups list comes here: one pass over its bytes
  // finds the components at the dots and any capital letter.
  std::size_t components = 1, start = 0;
  bool capital = false;
  // Runs one step past the last byte, so the end closes the last component as a dot does.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (i - start == 3) {
        const std::string_view component = name.substr(start, 3);
        if (component == "all" || component == "ctl") return "the component " + Quoted(component, " is reserved");
      }
      // Only a dot adds one to the starting 1: "a.b" gives 2.
      components += i < name.size();
      start = i + 1;
    } else {
      // The cast wraps, so A to Z give 0 to 25 and other bytes 26 or more; 'a' gives 32.
      capital |= static_cast<unsigned char>(name[i] - 'A') < 26;
    }
  }
  // Tested after the loop, so "Local.all" is reported for its component, not its capital.
  if (capital) return "servers create groups in lower case only";
  if (components > kMostComponents) return "servers create groups of at most 10 components";
  return {};
}
