// SjisToJis on any line, of any length: the result, written into a buffer of
// exactly SjisToJisBufferSize bytes, equals a plain reference conversion of the
// whole line; no byte of it is 0x80 or above; the codes reported as sent as 〓
// are the reference's, at every kernel level; every result ends in one-byte mode, and one with ESC
// bytes of its own is the line's conversion with them left open, then
// ESC ( J if it is still needed; a line without bytes of 0x80 or above is
// copied as it is, but for that ESC ( J; and, for a line without ESC bytes of
// its own, the result decodes to the characters sent: each pair that stays as
// it was, each substitute as 〓 (81 AC), each half-width katakana as its
// full-width form.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/simd_level.h"
#include "jtext/sjis_to_jis.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  JisSubstitutions substituted;
  std::unique_ptr<char[]> buffer(new char[SjisToJisBufferSize(size)]);
  const std::size_t written = SjisToJis(line, buffer.get(), &substituted);
  FUZZ_CHECK(written <= 5 * size + 7);
  const std::string_view result(buffer.get(), written);

  std::vector<fuzz::JisToken> sent;
  std::string expected = fuzz::ReferenceJis(line, &sent);
  FUZZ_CHECK(result == expected);
  std::size_t sent_bytes = 0;
  for (const fuzz::JisToken& t : sent) sent_bytes += t.source.size();
  FUZZ_CHECK(sent_bytes == size);  // nothing is cut
  for (char c : result) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

  std::vector<int> codes = fuzz::ReferenceSubstitutions(line);
  FUZZ_CHECK(std::vector<int>(substituted.codes.begin(), substituted.codes.end()) == codes);

  FUZZ_CHECK(!fuzz::ReferenceEndsOutsideOneByteMode(result));
  const std::string open = fuzz::ReferenceJisLeftOpen(line);
  std::string_view left_open = result;
  if (result != open) {
    // Only a line with ESC bytes of its own, left outside one-byte mode: closed.
    FUZZ_CHECK(line.find('\x1b') != std::string_view::npos);
    FUZZ_CHECK(fuzz::ReferenceEndsOutsideOneByteMode(open));
    FUZZ_CHECK(left_open.size() >= 3 && left_open.substr(left_open.size() - 3) == "\x1b(J");
    left_open.remove_suffix(3);
    FUZZ_CHECK(left_open == open);
  }

  bool eight_bit = false;
  for (char c : line) eight_bit = eight_bit || static_cast<unsigned char>(c) >= 0x80;
  if (!eight_bit) FUZZ_CHECK(left_open == line);

  if (line.find('\x1b') == std::string_view::npos) {
    std::string characters;
    for (const fuzz::JisToken& t : sent) {
      if (!t.two_byte) characters += static_cast<char>(t.value);
      else if (t.substituted < 0 && t.source.size() == 2 && fuzz::PairAt(t.source, 0)) characters += t.source;
      else characters += fuzz::SjisOf(t.value >> 8, t.value & 0xFF);
    }
    FUZZ_CHECK(fuzz::ReverseJis(result) == characters);
  }

  // Every kernel level this processor runs gives the same bytes and reports.
  for (SimdLevel level : AvailableSimdLevels()) {
    JisSubstitutions at_level;
    std::unique_ptr<char[]> other(new char[SjisToJisBufferSize(size)]);
    const std::size_t n = SjisToJisAt(level, line, other.get(), &at_level);
    FUZZ_CHECK(std::string_view(other.get(), n) == result);
    FUZZ_CHECK(at_level.codes == substituted.codes);
  }

  // Appended to text already there, the same bytes.
  std::string appended = "N";
  AppendSjisToJis(appended, line);
  FUZZ_CHECK(appended.substr(1) == result);
  return 0;
}
