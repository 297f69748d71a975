#include "compose/group_messages.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/ascii_case.h"
#include "base/group_name_rules.h"
#include "base/list_line.h"
#include "base/newsgroup_name.h"

namespace {

bool AllDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::string Hex(unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the first blank of `line` is, or its size: eight bytes at a time
// (a byte that is a blank is a zero byte of the word xor the blank; the
// lowest flag marks the first one exactly).
std::size_t FirstBlank(std::string_view line) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= line.size(); at += 8) {
      std::uint64_t w;
      std::memcpy(&w, line.data() + at, 8);
      const std::uint64_t space = w ^ (kOnes * ' '), tab = w ^ (kOnes * '\t');
      const std::uint64_t found = (((space - kOnes) & ~space) | ((tab - kOnes) & ~tab)) & kHighs;
      if (found) return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  while (at < line.size() && !IsBlank(line[at])) ++at;
  return at;
}

// Whether the words of `rest` (a line after its first word) begin with two
// numbers and an active file's flag: y, n, m, j, x, or "=" and the group it
// files into. A line is asked once for each line of a list, so a second word
// that is no number ends the look at once.
bool ActiveFileTail(std::string_view rest) {
  std::string_view flag;
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    if (at == rest.size()) return false;
    std::size_t end = at;
    if (k < 2) {
      while (end < rest.size() && IsDigit(rest[end])) ++end;
      if (end < rest.size() && !IsBlank(rest[end])) return false;
    } else {
      while (end < rest.size() && !IsBlank(rest[end])) ++end;
      flag = rest.substr(at, end - at);
    }
    at = end;
  }
  return flag == "y" || flag == "n" || flag == "m" || flag == "j" || flag == "x" ||
         (flag.size() > 1 && flag[0] == '=');
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `group` is the hierarchy `scope` or a group under it.
bool Under(std::string_view group, std::string_view scope) {
  return group.starts_with(scope) && (group.size() == scope.size() || group[scope.size()] == '.');
}

std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q += s;
  q += '"';
  return q;
}

}  // namespace

std::string DescriptionFault(std::string_view description) {
  if (description.empty()) return "it is empty";
  for (char c : description) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "it holds a control character (" + Hex(b) + ")";
  }
  if (IsBlank(description.front()) || IsBlank(description.back())) return "it begins or ends with a blank";
  if (description.size() > kLongestDescription) {
    return "it is " + std::to_string(description.size()) + " columns long, at most " +
           std::to_string(kLongestDescription) + " (a Japanese character takes two)";
  }
  if (EndsWith(description, "(Moderated)")) return "it ends with \"(Moderated)\": give --moderated instead";
  return {};
}

std::vector<std::string> NewsgroupsFileLines(std::string_view group, std::string_view description, bool moderated) {
  std::string line(group);
  line += '\t';
  line += description;
  if (moderated) line += kModeratedMark;
  return {"For your newsgroups file:", line};
}

std::string ScopeFault(std::string_view scope) {
  if (!scope.empty() && scope.front() == '!') scope.remove_prefix(1);
  return NewsgroupNameFault(scope);
}

std::string SerialFault(std::string_view serial) {
  if (AllDigits(serial) && serial.size() > kSerialDigits) {
    return "it has " + std::to_string(serial.size()) + " digits, at most " + std::to_string(kSerialDigits);
  }
  if (AllDigits(serial)) return {};
  return serial.empty() ? "it is empty" : "it holds other than digits";
}

std::string CheckgroupsArguments(const std::vector<std::string>& scopes, std::string_view serial) {
  std::string arguments;
  for (const std::string& scope : scopes) {
    if (!arguments.empty()) arguments += ' ';
    arguments += scope;
  }
  if (!serial.empty()) {
    if (!arguments.empty()) arguments += ' ';
    arguments += '#';
    arguments += serial;
  }
  return arguments;
}

std::string CheckgroupsLineFault(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size()) return "an empty line";
  if (at > 0) return "a blank before the group";
  const std::size_t end = FirstBlank(line);
  const std::string_view group = line.substr(0, end);
  const std::string_view rest = line.substr(end);
  if (ActiveFileTail(rest)) return "an active-file line: group, two numbers and a flag";
  if (const std::string fault = NewsgroupNameFault(group); !fault.empty()) {
    return Quoted(group) + " is not a newsgroup name (" + fault + ")";
  }
  if (const std::string rule = GroupNameRuleFault(group, GroupUse::kCreate); !rule.empty()) {
    return Quoted(group) + " is no group a server creates: " + rule;
  }
  std::size_t next = 0;
  while (next < rest.size() && IsBlank(rest[next])) ++next;
  if (next == rest.size()) return "no description after the group";
  return {};
}

CheckgroupsList::CheckgroupsList(std::vector<std::string> scopes, const Directory* scratch_dir,
                                 FingerprintOf fingerprint)
    : groups_(scratch_dir), fingerprint_(fingerprint) {
  for (std::string& scope : scopes) {
    if (!scope.empty() && scope.front() == '!') {
      excluded_.push_back(scope.substr(1));
    } else {
      included_.push_back(std::move(scope));
    }
  }
}

std::string CheckgroupsList::NextLineFault(std::string_view line) {
  ++line_;
  // Most lines are judged at a glance; the rest by every rule, which also says why.
  std::size_t group_size = PlainListLineGroup(line);
  if (group_size == 0) {
    if (std::string fault = CheckgroupsLineFault(line); !fault.empty()) return fault;
    group_size = FirstBlank(line);
  }
  const std::string_view group = line.substr(0, group_size);
  bool inside = included_.empty();
  for (const std::string& scope : included_) inside = inside || Under(group, scope);
  for (const std::string& scope : excluded_) {
    if (Under(group, scope)) return Quoted(group) + " is under --scope !" + scope + ", which the list leaves out";
  }
  if (!inside) {
    std::string scopes;
    for (const std::string& scope : included_) scopes += (scopes.empty() ? "" : " ") + scope;
    return Quoted(group) + " is outside --scope " + scopes;
  }
  groups_.Add(Fingerprint(group));
  return {};
}

std::int64_t CheckgroupsList::Repeated(std::int64_t before, const LinesAgain& lines_again, std::string* fault,
                                       int* err) {
  fault->clear();
  std::uint64_t count = groups_.items();
  if (before > 0 && static_cast<std::uint64_t>(before - 1) < count) count = static_cast<std::uint64_t>(before - 1);
  if (count == 0) return 0;
  // The fingerprints two names were found to share: their groups are told
  // apart by name, line by line.
  std::vector<std::uint64_t> shared;
  for (;;) {
    FingerprintRuns::Repeat repeat;
    if (int failed = 0; !groups_.EarliestRepeat(count, shared, &repeat, &failed)) {
      if (err) *err = failed;
      return -1;
    }
    if (repeat.second == 0 && shared.empty()) return 0;
    // The lines once more, up to the earliest line whose fingerprint came
    // before: its name and the first one's decide.
    const std::uint64_t last = repeat.second != 0 ? repeat.second : count;
    std::unordered_map<std::string, std::int64_t> first_lines;  // of the shared fingerprints' names
    std::string line, first_name;
    bool names_differ = false;
    for (std::uint64_t number = 1; number <= last && lines_again(line); ++number) {
      const std::string_view group = std::string_view(line).substr(0, FirstBlank(line));
      const auto listed_twice = [&](std::uint64_t first) {
        *fault = Quoted(group) + " is listed twice (first on line " + std::to_string(first) + ")";
        return static_cast<std::int64_t>(number);
      };
      if (number == repeat.first) first_name = group;
      if (number == repeat.second) {
        if (group == first_name) return listed_twice(repeat.first);
        names_differ = true;
        break;
      }
      if (!shared.empty() && std::binary_search(shared.begin(), shared.end(), Fingerprint(group))) {
        const auto [at, first] = first_lines.emplace(std::string(group), number);
        if (!first) return listed_twice(static_cast<std::uint64_t>(at->second));
      }
    }
    if (!names_differ) return 0;
    // Two names, one fingerprint: asked again with it set aside, the lines from the first.
    shared.insert(std::upper_bound(shared.begin(), shared.end(), repeat.fingerprint), repeat.fingerprint);
    while (lines_again(line)) {
    }
  }
}

std::string NextCheckgroupsSerial(std::string_view date, std::string_view last) {
  const std::string first = std::string(date) + "01";
  if (!AllDigits(last) || last.size() != first.size() || last < first) return first;
  // Of today or later (a clock set back): one more, so that it still counts up.
  std::string next(last);
  for (std::size_t i = next.size(); i-- > 0;) {
    if (next[i] != '9') {
      ++next[i];
      return next;
    }
    next[i] = '0';
  }
  return "1" + next;
}
