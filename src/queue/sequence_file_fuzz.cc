// NextSequence on any text: a decimal number 1..99,999,999 without sign or
// leading zeros, equal to a plain reference: leading spaces, an optional
// sign, then only digits; a value outside the signed 32-bit range, negative
// or beyond 99,999,998 gives 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "queue/sequence_file.h"
#include "support/fuzz_support.h"

namespace {

std::string Reference(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return "1";
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size()) return "1";
  long long value = 0;  // saturates just past the 32-bit range
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return "1";
    value = value * 10 + (text[i] - '0');
    if (value > 4'000'000'000LL) value = 4'000'000'000LL;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return "1";
  if (value < 0 || value > 99'999'998) return "1";
  return std::to_string(value + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShortText text = ShortText::Truncating(std::string_view(reinterpret_cast<const char*>(data), size));
  ShortText next = NextSequence(text);
  std::string_view n = next.view();
  FUZZ_CHECK(!n.empty() && n.size() <= 8);
  FUZZ_CHECK(n.find_first_not_of("0123456789") == std::string_view::npos);
  FUZZ_CHECK(n[0] != '0');
  FUZZ_CHECK(n == Reference(text.view()));
  return 0;
}
