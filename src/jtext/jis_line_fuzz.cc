// SjisToJisWhole on any line, ESC bytes included: no byte of the result is
// 0x80 or above; it ends in one-byte mode; apart from the joins between
// pieces (ESC ( J ESC $ B) it is the reference conversion of the whole line;
// the codes reported as sent as 〓 are the reference's; and where SjisToJis
// holds the whole line, it is exactly SjisToJis's result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/jis_line.h"
#include "jtext/sjis_to_jis.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

namespace {

std::string WithoutSeams(std::string jis) {
  for (std::size_t at = jis.find("\x1b(J\x1b$B"); at != std::string::npos; at = jis.find("\x1b(J\x1b$B", at)) {
    jis.erase(at, 6);
  }
  return jis;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  JisSubstitutions substituted;
  const std::string whole = SjisToJisWhole(line, &substituted);
  for (char c : whole) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  FUZZ_CHECK(!fuzz::ReferenceEndsOutsideOneByteMode(whole));
  FUZZ_CHECK(WithoutSeams(whole) == WithoutSeams(fuzz::ReferenceJis(line)));
  std::vector<int> codes = fuzz::ReferenceSubstitutions(line);
  FUZZ_CHECK(std::vector<int>(substituted.codes.begin(), substituted.codes.end()) == codes);
  if (size <= 255) {
    std::size_t used = 0;
    ShortText cut = SjisToJis(ShortText(line), nullptr, &used);
    if (used == size) FUZZ_CHECK(whole == cut.str());
  }
  return 0;
}
