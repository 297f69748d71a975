// ResolveAlias with any VELK.RC and any name (the first input byte gives the
// name's length, the name follows, the rest is the file): never crashes, the
// result fits 255 bytes, a file without "alias" lines gives the name back
// unchanged, and the result equals a plain reference lookup (an exact name
// first, else the first prefix; spaces and tabs as blanks, none at the end of
// a line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/alias_file.h"
#include "support/fuzz_support.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && Blank(s[i])) ++i;
  return i;
}

std::string Reference(std::string_view name, std::string_view file) {
  std::string wanted = fuzz::AsciiLower(std::string(name));
  if (wanted.empty()) return std::string(name);
  std::string exact, prefix;
  bool have_exact = false, have_prefix = false;
  for (const std::string& read : fuzz::ReferenceLines(file)) {
    std::string line = fuzz::AsciiLower(read);
    while (!line.empty() && Blank(line.back())) line.pop_back();
    if (line.substr(0, 5) != "alias") continue;
    std::string_view rest = std::string_view(line).substr(line.size() < 6 ? line.size() : 6);
    std::size_t start = SkipBlanks(rest, 0);
    std::size_t i = start;
    while (i < rest.size() && !Blank(rest[i])) ++i;
    std::string value(rest.substr(SkipBlanks(rest, i)));
    if (!have_exact && rest.substr(start, i - start) == wanted) {
      have_exact = true;
      exact = value;
    }
    if (!have_prefix && rest.substr(start, wanted.size()) == wanted) {
      have_prefix = true;
      prefix = value;
    }
  }
  return have_exact ? exact : have_prefix ? prefix : std::string(name);
}

bool HasAliasLine(std::string_view file) {
  for (const std::string& line : fuzz::ReferenceLines(file)) {
    if (fuzz::AsciiLower(line.substr(0, 5)) == "alias") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::SiteRoot();
    setenv("HOME", "\\home", 1);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t length = static_cast<unsigned char>(input[0]) % 24;
  input.remove_prefix(1);
  std::string_view name = input.substr(0, length);
  std::string_view file = input.substr(name.size());
  fuzz::WriteSiteFile("home/VELK.RC", file);

  ReadingNotice notice;
  ShortText result = ResolveAlias(ShortText::Truncating(name), &notice);
  FUZZ_CHECK(result.size() <= 255);
  if (!HasAliasLine(file)) FUZZ_CHECK(result.view() == name);
  FUZZ_CHECK(result.view() == Reference(name, file));
  return 0;
}
