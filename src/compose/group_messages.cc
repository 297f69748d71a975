#include "compose/group_messages.h"

#include "base/ascii_case.h"
#include "base/newsgroup_name.h"

namespace {

bool AllDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::string Hex(unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

// The words of a line, split at runs of blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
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
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) return "an empty line";
  if (IsBlank(line.front())) return "a blank before the group";
  // An active file's flag: y, n, m, j, x, or "=" and the group it files into.
  auto is_flag = [](std::string_view w) {
    return w == "y" || w == "n" || w == "m" || w == "j" || w == "x" || (w.size() > 1 && w[0] == '=');
  };
  if (words.size() >= 4 && AllDigits(words[1]) && AllDigits(words[2]) && is_flag(words[3])) {
    return "an active-file line: group, two numbers and a flag";
  }
  if (const std::string fault = NewsgroupNameFault(words[0]); !fault.empty()) {
    return "\"" + std::string(words[0]) + "\" is not a newsgroup name (" + fault + ")";
  }
  if (words.size() == 1) return "no description after the group";
  return {};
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
