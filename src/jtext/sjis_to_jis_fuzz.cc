// SjisToJis on any line: the result equals a plain reference conversion (cut
// between characters, the closing escape kept); no byte of it is 0x80 or
// above; the codes reported as sent as 〓 are the reference's; a line without
// bytes of 0x80 or above is unchanged; and, for a line without ESC bytes of its
// own, the result decodes in one-byte mode at its end to the characters sent:
// each pair that stays as it was, each substitute as 〓 (81 AC), each
// half-width katakana as its full-width form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/sjis_to_jis.h"
#include "testsupport/fuzz_support.h"
#include "testsupport/jis_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ShortText line(input);
  JisSubstitutions substituted;
  ShortText result = SjisToJis(line, &substituted);
  FUZZ_CHECK(result.size() <= 255);

  std::vector<fuzz::JisToken> sent;
  std::string expected = fuzz::ReferenceJis(line.view(), &sent);
  FUZZ_CHECK(result.view() == expected);
  for (std::size_t j = 0; j < result.size(); ++j) FUZZ_CHECK(result[j] < 0x80);

  std::vector<int> codes = fuzz::ReferenceSubstitutions(line.view());
  FUZZ_CHECK(substituted.count == codes.size());
  for (std::size_t k = 0; k < codes.size(); ++k) FUZZ_CHECK(substituted.codes[k] == codes[k]);

  bool eight_bit = false;
  for (std::size_t j = 0; j < line.size(); ++j) eight_bit = eight_bit || line[j] >= 0x80;
  if (!eight_bit) FUZZ_CHECK(result == line);

  if (line.view().find('\x1b') == std::string_view::npos) {
    std::string characters;
    for (const fuzz::JisToken& t : sent) {
      if (!t.two_byte) characters += static_cast<char>(t.value);
      else if (t.substituted < 0 && t.source.size() == 2 && fuzz::PairAt(t.source, 0)) characters += t.source;
      else characters += fuzz::SjisOf(t.value >> 8, t.value & 0xFF);
    }
    FUZZ_CHECK(fuzz::ReverseJis(result.view()) == characters);
  }
  return 0;
}
