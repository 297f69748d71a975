// EncodeHeaderText on any header: at most 255 bytes; a header without bytes of
// 0x80 or above is unchanged; no byte of the result is 0x80 or above; the
// result is the first 255 bytes of a plain reference; the codes reported as
// sent as 〓 are the reference's; and every complete encoded-word is
// well-formed base64 of ESC $ B ... ESC ( J holding exactly the conversion of
// the run it replaced: characters that are not ASCII and the spaces between
// two of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/header_encoder.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWordStart = "=?ISO-2022-JP?B?";

std::string Base64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Strict decoding: whole groups of four, "=" only as padding at the very end,
// and no bits left over in a padded group.
std::string DecodeBase64(std::string_view text) {
  FUZZ_CHECK(text.size() % 4 == 0);
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pads = 0;
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        FUZZ_CHECK(last && k >= 2);
        ++pads;
        v <<= 6;
        continue;
      }
      FUZZ_CHECK(pads == 0);
      std::size_t pos = kAlphabet.find(c);
      FUZZ_CHECK(pos != std::string_view::npos);
      v = v << 6 | static_cast<unsigned>(pos);
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    if (pads < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pads < 1) out += static_cast<char>(v & 0xFF);
    if (pads == 1) FUZZ_CHECK((v & 0xFF) == 0);
    if (pads == 2) FUZZ_CHECK((v & 0xFFFF) == 0);
  }
  return out;
}

bool EightBit(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]) >= 0x80; }

std::string Reference(std::string_view header, std::vector<int>* codes) {
  std::string out;
  for (std::size_t i = 0; i < header.size();) {
    if (!EightBit(header, i)) {
      out += header[i++];
      continue;
    }
    std::size_t end = fuzz::HeaderRunEnd(header, i);
    std::string_view run = header.substr(i, end - i);
    std::string word = std::string(kWordStart) + Base64(fuzz::ReferenceJis(run, nullptr, fuzz::kLineLimit)) + "?=";
    // A word that starts past the 255 bytes is never sent, nor are its substitutes.
    if (out.size() < 255) {
      for (int code : fuzz::ReferenceSubstitutions(run, fuzz::kLineLimit)) codes->push_back(code);
    }
    out += word;
    i = end;
  }
  return out;
}

// Walks the header and the result together: single bytes in place, each run
// replaced by one encoded-word that decodes to the run's ISO-2022-JP form.
void CheckWords(std::string_view header, std::string_view result) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < header.size() && o < result.size();) {
    if (!EightBit(header, i)) {
      FUZZ_CHECK(result[o] == header[i]);
      ++o;
      ++i;
      continue;
    }
    std::size_t run_end = fuzz::HeaderRunEnd(header, i);
    std::string_view run = header.substr(i, run_end - i);
    i = run_end;
    std::size_t end = result.find("?=", o + kWordStart.size());
    if (end == std::string_view::npos) return;  // cut at 255 bytes inside the word
    FUZZ_CHECK(result.substr(o, kWordStart.size()) == kWordStart);
    std::string_view text = result.substr(o + kWordStart.size(), end - o - kWordStart.size());
    std::string jis = DecodeBase64(text);
    FUZZ_CHECK(jis.substr(0, 3) == "\x1b$B");
    FUZZ_CHECK(jis.substr(jis.size() - 3) == "\x1b(J");
    FUZZ_CHECK(jis == fuzz::ReferenceJis(run, nullptr, fuzz::kLineLimit));
    fuzz::ReverseJis(jis);  // every byte 7-bit, one-byte mode at the end
    o = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShortText header(std::string_view(reinterpret_cast<const char*>(data), size));
  JisSubstitutions substituted;
  ShortText result = EncodeHeaderText(header, kMimeCharset, &substituted);
  FUZZ_CHECK(result.size() <= 255);
  for (std::size_t j = 0; j < result.size(); ++j) FUZZ_CHECK(result[j] < 0x80);

  bool eight_bit = false;
  for (std::size_t i = 0; i < header.size(); ++i) eight_bit = eight_bit || EightBit(header.view(), i);
  if (!eight_bit) FUZZ_CHECK(result == header);

  std::vector<int> codes;
  std::string expected = Reference(header.view(), &codes);
  FUZZ_CHECK(result.view() == std::string_view(expected).substr(0, 255));
  FUZZ_CHECK(std::vector<int>(substituted.codes.begin(), substituted.codes.end()) == codes);
  CheckWords(header.view(), result.view());
  return 0;
}
