// SplitSiteEntry on any line: no field holds a blank, each is a piece of the
// line, and the fields are those of a plain reference split (blanks are
// spaces and tabs; a "#" line is a comment with no fields).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/site_definition.h"
#include "support/fuzz_support.h"

namespace {

struct Fields {
  std::string kind, name, value;
};

Fields Reference(std::string line) {
  for (char& c : line) {
    if (c == ' ') c = '\t';
  }
  Fields f;
  if (line.empty() || line[0] == '#') return f;
  std::size_t i = 0;
  auto field = [&] {
    std::size_t end = line.find('\t', i);
    if (end == std::string::npos) end = line.size();
    std::string text = line.substr(i, end - i);
    i = line.find_first_not_of('\t', end);
    if (i == std::string::npos) i = line.size();
    return text;
  };
  f.kind = field();
  f.name = field();
  f.value = field();
  return f;
}

void CheckField(const ShortText& field, std::string_view line) {
  FUZZ_CHECK(field.view().find_first_of(" \t") == std::string_view::npos);
  FUZZ_CHECK(line.find(field.view()) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShortText line = ShortText::Truncating(std::string_view(reinterpret_cast<const char*>(data), size));
  SiteEntryFields fields = SplitSiteEntry(line);
  CheckField(fields.kind, line.view());
  CheckField(fields.name, line.view());
  CheckField(fields.value, line.view());

  Fields expected = Reference(line.str());
  FUZZ_CHECK(fields.kind.view() == expected.kind);
  FUZZ_CHECK(fields.name.view() == expected.name);
  FUZZ_CHECK(fields.value.view() == expected.value);
  return 0;
}
