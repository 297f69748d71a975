// JisToSjis and DecodeHeaderText on any input: no crash, and nothing grows
// (escape sequences and encoded-words only ever shrink); and read back, what
// the converter and the header encoder wrote gives the characters they sent:
// a line without ESC bytes of its own converted by SjisToJis decodes as the
// reference decoder reads it, and a header without control characters, ESC
// or "=?" of its own, encoded by EncodeHeaderText, decodes to that same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jtext/header_encoder.h"
#include "jtext/jis_decoding.h"
#include "jtext/sjis_to_jis.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any bytes, as a line and as a header line.
  FUZZ_CHECK(JisToSjis(input).size() <= size);
  FUZZ_CHECK(DecodeHeaderText(input).size() <= size);

  // The converter's output read back.
  const bool own_escape = input.find('\x1b') != std::string_view::npos;
  const std::string jis = SjisToJisText(input);
  if (!own_escape) FUZZ_CHECK(JisToSjis(jis) == fuzz::ReverseJis(jis));

  // The header encoder's output read back.
  bool plain = input.find("=?") == std::string_view::npos;
  for (char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) plain = false;
  }
  if (plain) {
    const std::string encoded = EncodedHeaderText(input, kMimeCharset);
    // What the run of each encoded-word sent, in Shift-JIS: the whole
    // header's conversion read back by the reference decoder.
    FUZZ_CHECK(DecodeHeaderText(encoded) == fuzz::ReverseJis(SjisToJisText(input)));
  }
  return 0;
}
