// SjisToJis on any line: the result equals a plain reference conversion (cut
// between characters, the closing escape kept); no byte of it is 0x80 or
// above; the codes reported as sent as 〓 are the reference's; every result
// ends in one-byte mode, and one with ESC bytes of its own is the line's
// conversion with them left open (within 3 bytes less where the closing would
// not fit), then ESC ( J if it is still needed; a line without bytes of 0x80 or above is copied
// as far as it is used, but for that ESC ( J; and, for a line without ESC bytes of its
// own, the result decodes in one-byte mode at its end to the characters sent:
// each pair that stays as it was, each substitute as 〓 (81 AC), each
// half-width katakana as its full-width form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/sjis_to_jis.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ShortText line(input);
  JisSubstitutions substituted;
  std::size_t used = 0;
  ShortText result = SjisToJis(line, &substituted, &used);
  FUZZ_CHECK(result.size() <= 255);

  std::vector<fuzz::JisToken> sent;
  std::string expected = fuzz::ReferenceJis(line.view(), &sent, fuzz::kLineLimit);
  FUZZ_CHECK(result.view() == expected);
  std::size_t sent_bytes = 0;
  for (const fuzz::JisToken& t : sent) sent_bytes += t.source.size();
  FUZZ_CHECK(used == sent_bytes);  // how much of the line the result holds
  for (std::size_t j = 0; j < result.size(); ++j) FUZZ_CHECK(result[j] < 0x80);

  std::vector<int> codes = fuzz::ReferenceSubstitutions(line.view(), fuzz::kLineLimit);
  FUZZ_CHECK(std::vector<int>(substituted.codes.begin(), substituted.codes.end()) == codes);

  FUZZ_CHECK(!fuzz::ReferenceEndsOutsideOneByteMode(result.view()));
  const std::string open_255 = fuzz::ReferenceJisLeftOpen(line.view(), nullptr, fuzz::kLineLimit);
  const std::string open_252 = fuzz::ReferenceJisLeftOpen(line.view(), nullptr, fuzz::kLineLimit - 3);
  std::string_view left_open = result.view();
  if (result.view() != open_255) {
    // Only a line with ESC bytes of its own, left outside one-byte mode:
    // closed, or converted within 3 bytes less, where the cut may have
    // dropped the escape that opened it.
    FUZZ_CHECK(line.view().find('\x1b') != std::string_view::npos);
    FUZZ_CHECK(fuzz::ReferenceEndsOutsideOneByteMode(open_255));
    if (result.view() != open_252) {
      FUZZ_CHECK(left_open.size() >= 3 && left_open.substr(left_open.size() - 3) == "\x1b(J");
      left_open.remove_suffix(3);
      FUZZ_CHECK(left_open == open_255 || left_open == open_252);
      FUZZ_CHECK(fuzz::ReferenceEndsOutsideOneByteMode(left_open));
    }
  }

  bool eight_bit = false;
  for (std::size_t j = 0; j < line.size(); ++j) eight_bit = eight_bit || line[j] >= 0x80;
  if (!eight_bit) FUZZ_CHECK(left_open == line.view().substr(0, used) && used == left_open.size());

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
