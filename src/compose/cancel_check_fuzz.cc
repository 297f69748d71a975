// ExtractAddress and ExtractMessageId on any line: each result is a piece of
// the line and equals a plain reference; a message ID is empty or runs from
// "<" to ">".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compose/cancel_check.h"
#include "support/fuzz_support.h"

namespace {

std::string ReferenceAddress(std::string_view text) {
  std::size_t open = text.find('<');
  if (open != std::string_view::npos) {
    std::size_t close = text.find('>');
    if (close == std::string_view::npos || close < open) return {};
    return std::string(text.substr(open + 1, close - open - 1));
  }
  std::size_t start = text.find_first_not_of(" (<");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_first_of(" (<)>", start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

// A line that announces an ID but lacks the brackets gives no ID.
std::string ReferenceMessageId(std::string_view line) {
  std::string lower = fuzz::AsciiLower(std::string(line));
  std::size_t open = line.find('<');
  std::size_t close = line.find('>');
  bool id_line = lower.starts_with("nmessage-id: ") || lower.starts_with("message-id: ");
  bool list_line = !line.empty() && line[0] == '<' && close != std::string_view::npos;
  if (!id_line && !list_line) return {};
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(line.substr(open, close - open + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShortText line(std::string_view(reinterpret_cast<const char*>(data), size));

  ShortText address = ExtractAddress(line);
  FUZZ_CHECK(line.view().find(address.view()) != std::string_view::npos);
  FUZZ_CHECK(address.view() == ReferenceAddress(line.view()));

  ShortText id = ExtractMessageId(line);
  FUZZ_CHECK(line.view().find(id.view()) != std::string_view::npos);
  FUZZ_CHECK(id.empty() || (id.At(1) == '<' && id.Last() == '>'));
  FUZZ_CHECK(id.view() == ReferenceMessageId(line.view()));
  return 0;
}
