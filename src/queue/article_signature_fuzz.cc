// SignedHeaderText on any header block (the input's lines, split at LF): the
// text equals a reference that follows a server's signature check step by
// step (a header line is a first word ending in ":", one blank or tab, and at
// least one more byte; a line that starts with white space continues the
// header before; the listed headers are written "name: value"; trailing
// blanks go before every LF); and every line made of such a word and blanks
// only, which the check would refuse, is one that a signed article leaves out.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "queue/article_signature.h"
#include "support/fuzz_support.h"

namespace {

bool White(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first word, when it ends with ':'; empty otherwise.
std::string NameColon(const std::string& line) {
  std::string word;
  for (char c : line) {
    if (White(c)) break;
    word += c;
  }
  return word.size() >= 2 && word.back() == ':' ? word : std::string();
}

// The rebuilt text, or false when the check would refuse the block (a line
// that is no header, a listed header given twice).
bool Reference(const std::vector<std::string>& lines, const std::string& list, std::string* text) {
  std::map<std::string, std::string> values;
  std::set<std::string> twice;
  std::string label;
  for (const std::string& line : lines) {
    std::string word = NameColon(line);
    if (!word.empty() && line.size() > word.size() + 1 && (line[word.size()] == ' ' || line[word.size()] == '\t')) {
      label = word.substr(0, word.size() - 1);
      if (values.count(label)) twice.insert(label);
      values[label] = line.substr(word.size() + 1);
    } else if (White(line[0]) && !label.empty()) {
      values[label] += "\n" + line;
    } else {
      return false;
    }
  }
  std::string raw = "X-Signed-Headers: " + list + "\n";
  std::string name;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ',') {
      name += list[i];
      continue;
    }
    if (twice.count(name)) return false;
    raw += name + ": " + (values.count(name) && values[name] != "0" ? values[name] : "") + "\n";
    name.clear();
  }
  raw += "\n";
  // Trailing blanks and tabs before every LF removed.
  text->clear();
  std::string blanks;
  for (char c : raw) {
    if (c == ' ' || c == '\t') {
      blanks += c;
      continue;
    }
    if (c != '\n') *text += blanks;
    blanks.clear();
    *text += c;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= input.size();) {
    std::size_t lf = input.find('\n', at);
    if (lf == std::string_view::npos) lf = input.size();
    std::string line(input.substr(at, lf - at));
    std::erase(line, '\r');  // lines come from a text reader, which ends a line at CR
    if (!line.empty()) lines.push_back(line);
    at = lf + 1;
  }

  for (const std::string& line : lines) {
    std::string word = NameColon(line);
    if (!word.empty() && line.find_first_not_of(" \t", word.size()) == std::string::npos) {
      FUZZ_CHECK(IsEmptyHeaderLine(line));
    }
  }

  const std::string list = SignedHeaderList(lines);
  std::string expected;
  if (Reference(lines, list, &expected)) FUZZ_CHECK(SignedHeaderText(lines, list) == expected);
  return 0;
}
