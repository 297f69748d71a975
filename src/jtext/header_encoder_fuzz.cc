// EncodeHeaderText on any header, into a buffer of exactly
// EncodeHeaderTextBufferSize bytes: a header without bytes of 0x80 or above
// is unchanged; no byte of the result is 0x80 or above; the result is a
// plain reference's, nothing cut; the codes reported as
// sent as 〓 are the reference's; and every complete encoded-word is
// well-formed base64 holding exactly the conversion of the run it replaced
// (words that hold characters that are not ASCII and the spaces between two
// of them), ending in one-byte mode.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/header_encoder.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

namespace {

constexpr std::string_view kWordStart = "=?ISO-2022-JP?B?";

bool EightBit(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]) >= 0x80; }

std::string Reference(std::string_view header, std::vector<int>* codes) {
  std::string out;
  std::size_t i = 0;
  for (const auto& [begin, end] : fuzz::HeaderRuns(header)) {
    out += header.substr(i, begin - i);
    std::string_view run = header.substr(begin, end - begin);
    out += std::string(kWordStart) + fuzz::ReferenceBase64(fuzz::ReferenceJis(run)) + "?=";
    for (int code : fuzz::ReferenceSubstitutions(run)) codes->push_back(code);
    i = end;
  }
  return out + std::string(header.substr(i));
}

// Walks the header and the result together: other bytes in place, each run
// replaced by one encoded-word that decodes to the run's ISO-2022-JP form.
void CheckWords(std::string_view header, std::string_view result) {
  std::size_t o = 0;
  std::size_t i = 0;
  for (const auto& [begin, run_end] : fuzz::HeaderRuns(header)) {
    for (; i < begin; ++i, ++o) {
      FUZZ_CHECK(o < result.size());
      FUZZ_CHECK(result[o] == header[i]);
    }
    std::string_view run = header.substr(begin, run_end - begin);
    i = run_end;
    std::size_t end = result.find("?=", o + kWordStart.size());
    FUZZ_CHECK(end != std::string_view::npos);
    FUZZ_CHECK(result.substr(o, kWordStart.size()) == kWordStart);
    std::string_view text = result.substr(o + kWordStart.size(), end - o - kWordStart.size());
    std::string jis = fuzz::DecodeBase64(text);
    FUZZ_CHECK(jis == fuzz::ReferenceJis(run));
    fuzz::ReverseJis(jis);  // every byte 7-bit, one-byte mode at the end
    o = end + 2;
  }
  FUZZ_CHECK(result.substr(o) == header.substr(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  JisSubstitutions substituted;
  const std::size_t room = EncodeHeaderTextBufferSize(size, sizeof kMimeCharset - 1);
  std::unique_ptr<char[]> buffer(new char[room]);
  const std::string_view result(buffer.get(), EncodeHeaderText(header, kMimeCharset, buffer.get(), &substituted));
  for (char c : result) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

  bool eight_bit = false;
  for (std::size_t i = 0; i < header.size(); ++i) eight_bit = eight_bit || EightBit(header, i);
  if (!eight_bit) FUZZ_CHECK(result == header);

  std::vector<int> codes;
  const std::string expected = Reference(header, &codes);
  FUZZ_CHECK(result == expected);
  FUZZ_CHECK(std::vector<int>(substituted.codes.begin(), substituted.codes.end()) == codes);
  CheckWords(header, result);
  FUZZ_CHECK(EncodedHeaderText(header, kMimeCharset) == result);
  return 0;
}
