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

// What ends a word: a space, a tab or another control character (which never
// goes into an encoded-word), a parenthesis or a double quote. The trail byte
// of a Shift-JIS pair is never one of these.
bool EndsWord(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F || c == '(' || c == ')' || c == '"';
}

// The end of the word at header[i], and whether it holds a byte of 0x80 or above.
std::size_t WordEnd(std::string_view header, std::size_t i, bool* eight_bit) {
  *eight_bit = false;
  while (i < header.size() && !EndsWord(header[i])) {
    if (EightBit(header[i])) {
      *eight_bit = true;
      i += CharacterLength(header, i);
    } else {
      ++i;
    }
  }
  return i;
}

}  // namespace

bool HeaderRunStartsAt(std::string_view header, std::size_t i) {
  if (EightBit(header[i])) return true;
  if (EndsWord(header[i]) || (i > 0 && !EndsWord(header[i - 1]))) return false;
  bool eight_bit = false;
  WordEnd(header, i, &eight_bit);
  return eight_bit;
}

std::size_t HeaderRunEnd(std::string_view header, std::size_t i) {
  const std::size_t n = header.size();
  bool eight_bit = false;
  i = WordEnd(header, i, &eight_bit);
  for (;;) {
    std::size_t next = i;
    while (next < n && header[next] == ' ') ++next;
    if (next == n || next == i || EndsWord(header[next])) return i;
    const std::size_t end = WordEnd(header, next, &eight_bit);
    if (!eight_bit) return i;
    i = end;
  }
}

std::size_t EncodeHeaderText(std::string_view header, std::string_view charset, char* out,
                             JisSubstitutions* substituted) {
  const std::size_t n = header.size();
  std::string jis;  // the run's ISO-2022-JP form
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < n) {
    if (!HeaderRunStartsAt(header, i)) {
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
