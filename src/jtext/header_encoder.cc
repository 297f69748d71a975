#include "jtext/header_encoder.h"

#include <cstring>

#include "base/base64.h"
#include "base/line_scan.h"
#include "jtext/sjis_to_jis.h"

namespace {

bool EightBit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// What ends a word: a space, a tab or another control character (which never
// goes into an encoded-word), a parenthesis or a double quote. The trail byte
// of a Shift-JIS pair (0x40 and above, never 0x7F) is never one of these, so
// words are found byte by byte.
constexpr bool EndsWordByte(unsigned b) { return b <= 0x20 || b == 0x7F || b == '(' || b == ')' || b == '"'; }
struct WordEndTable {
  bool ends[256];
  constexpr WordEndTable() : ends() {
    for (unsigned b = 0; b < 256; ++b) ends[b] = EndsWordByte(b);
  }
};
constexpr WordEndTable kWordEnds;
bool EndsWord(char c) { return kWordEnds.ends[static_cast<unsigned char>(c)]; }

// The end of the word at header[i], and whether it holds a byte of 0x80 or above.
std::size_t WordEnd(std::string_view header, std::size_t i, bool* eight_bit) {
  unsigned char high = 0;
  const std::size_t n = header.size();
  while (i < n && !EndsWord(header[i])) high |= static_cast<unsigned char>(header[i++]);
  *eight_bit = (high & 0x80) != 0;
  return i;
}

// HeaderRunEnd for a run whose first word ends at `i`.
std::size_t RunEndAfterFirstWord(std::string_view header, std::size_t i) {
  const std::size_t n = header.size();
  for (;;) {
    std::size_t next = i;
    while (next < n && header[next] == ' ') ++next;
    if (next == n || next == i || EndsWord(header[next])) return i;
    bool eight_bit = false;
    const std::size_t end = WordEnd(header, next, &eight_bit);
    if (!eight_bit) return i;
    i = end;
  }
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
  bool eight_bit = false;
  return RunEndAfterFirstWord(header, WordEnd(header, i, &eight_bit));
}

std::size_t EncodeHeaderText(std::string_view header, std::string_view charset, char* out,
                             JisSubstitutions* substituted) {
  const std::size_t n = header.size();
  // Everything before the word that holds the first byte of 0x80 or above
  // stays as it is: one copy.
  std::size_t i = static_cast<std::size_t>(FindHighByte(header.data(), header.data() + n) - header.data());
  while (i > 0 && i < n && !EndsWord(header[i - 1])) --i;
  if (i > 0) std::memcpy(out, header.data(), i);
  std::size_t o = i;
  std::string jis;  // the run's ISO-2022-JP form
  while (i < n) {
    if (EndsWord(header[i])) {
      out[o++] = header[i++];
      continue;
    }
    bool eight_bit = false;
    const std::size_t word_end = WordEnd(header, i, &eight_bit);
    if (!eight_bit) {
      std::memcpy(out + o, header.data() + i, word_end - i);
      o += word_end - i;
      i = word_end;
      continue;
    }
    const std::size_t end = RunEndAfterFirstWord(header, word_end);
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
