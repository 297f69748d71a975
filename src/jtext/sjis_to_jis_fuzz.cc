// SjisToJis on any line: the result is the first 255 bytes of a plain
// reference conversion; a byte of 0x80 or more in it is a copied single byte
// (or the row byte of a user-defined character, which is written as computed);
// a line without pairs is unchanged; and a line of JIS X 0208 pairs and ASCII
// converts back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jtext/sjis_to_jis.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

namespace {

// ASCII (without ESC) and the pairs with leads 81-9F or E0-EF taken from the
// input, as long as the conversion (each run adds six bytes) fits 255 bytes.
std::string ValidLine(std::string_view in) {
  std::string line;
  std::size_t converted = 0;  // without the closing escape of an open run
  bool run = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80 && b != 0x1B) {
      if (converted + (run ? 4 : 1) > 255) break;
      converted += run ? 4 : 1;
      run = false;
      line += static_cast<char>(b);
    } else if (b <= 0xEF && fuzz::PairAt(in, i)) {
      if (converted + (run ? 2 : 5) + 3 > 255) break;
      converted += run ? 2 : 5;
      run = true;
      line += in.substr(i, 2);
      ++i;
    }
  }
  FUZZ_CHECK(fuzz::ReferenceJis(line).size() <= 255);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ShortText line(input);
  ShortText result = SjisToJis(line);
  FUZZ_CHECK(result.size() <= 255);

  std::string kinds;
  std::string expected = fuzz::ReferenceJis(line.view(), &kinds);
  FUZZ_CHECK(result.view() == std::string_view(expected).substr(0, 255));
  for (std::size_t j = 0; j < result.size(); ++j) {
    if (result[j] >= 0x80) FUZZ_CHECK(kinds[j] == fuzz::kSingle || kinds[j] == fuzz::kUserRow);
  }
  if (kinds.find(fuzz::kPair) == std::string::npos) FUZZ_CHECK(result == line);  // no pair: unchanged

  std::string valid = ValidLine(input);
  ShortText converted = SjisToJis(ShortText(valid));
  for (std::size_t j = 0; j < converted.size(); ++j) FUZZ_CHECK(converted[j] < 0x80);  // all 7-bit
  FUZZ_CHECK(fuzz::ReverseJis(converted.view()) == valid);
  return 0;
}
