#include "jtext/header_encoder.h"

#include <cstring>

#include "base/base64.h"
#include "jtext/sjis_to_jis.h"

namespace {

// The bytes of the character at `i` that is not ASCII: a Shift-JIS pair, or
// one byte (half-width katakana, or a byte SjisToJis sends as a substitute).
std::size_t CharacterLength(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && IsSjisLeadByte(static_cast<unsigned char>(text[i])) &&
                 IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))
             ? 2
             : 1;
}

bool EightBit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

std::size_t HeaderRunEnd(std::string_view header, std::size_t i) {
  const std::size_t n = header.size();
  i += CharacterLength(header, i);
  for (;;) {
    std::size_t next = i;
    while (next < n && header[next] == ' ') ++next;
    if (next == n || !EightBit(header[next])) return i;
    i = next + CharacterLength(header, next);
  }
}

std::size_t EncodeHeaderText(std::string_view header, std::string_view charset, char* out,
                             JisSubstitutions* substituted) {
  const std::size_t n = header.size();
  std::string jis;  // the run's ISO-2022-JP form
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < n) {
    if (!EightBit(header[i])) {
      out[o++] = header[i++];
      continue;
    }
    const std::size_t end = HeaderRunEnd(header, i);
    jis.clear();
    AppendSjisToJis(jis, header.substr(i, end - i), substituted);
    std::memcpy(out + o, "=?", 2);
    if (!charset.empty()) std::memcpy(out + o + 2, charset.data(), charset.size());
    o += 2 + charset.size();
    std::memcpy(out + o, "?B?", 3);
    o += 3;
    o += EncodeBase64(jis, out + o);
    std::memcpy(out + o, "?=", 2);
    o += 2;
    i = end;
  }
  return o;
}

std::string EncodedHeaderText(std::string_view header, std::string_view charset, JisSubstitutions* substituted) {
  std::string out(EncodeHeaderTextBufferSize(header.size(), charset.size()), '\0');
  out.resize(EncodeHeaderText(header, charset, out.data(), substituted));
  return out;
}
