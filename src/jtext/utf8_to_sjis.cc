#include "jtext/utf8_to_sjis.h"

#include <cstdint>
#include <cstring>

#include "base/utf8_sequence.h"

namespace {

#include "jtext/utf8_to_sjis_table.inc"

constexpr unsigned kSubstituteCode = 0x81AC;

inline unsigned CodeOf(char32_t c) {
  return c <= 0xFFFF ? kSjisOfCell[kSjisPageOf[c >> 8]][c & 0xFF] : 0;
}

// The first byte at or after p that is 0x80 or above, or end.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

unsigned SjisCodeOf(char32_t c) { return c < 0x80 ? static_cast<unsigned>(c) : CodeOf(c); }

bool ConvertUtf8Line(std::string_view line, std::string& out, std::vector<char32_t>& missing) {
  missing.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = p + line.size();
  const unsigned char* first = SkipAscii(p, end);
  // The first character answers for most lines that are not UTF-8; the
  // readers of operator text ask the same before they call (text_reader.h).
  if (first == end || Utf8SequenceLength(first, end) == 0) return false;

  out.resize(line.size());
  char* o = out.data();
  std::memcpy(o, p, static_cast<std::size_t>(first - p));
  o += first - p;
  p = first;
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      ++p;
      continue;
    }
    // Each form with its shortest encoding only, no surrogates, nothing past U+10FFFF.
    const std::size_t length = Utf8SequenceLength(p, end);
    char32_t c;
    if (length == 3) {
      c = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    } else if (length == 2) {
      c = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
    } else if (length == 4) {
      c = static_cast<char32_t>((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
    } else {
      break;
    }
    p += length;
    unsigned code = CodeOf(c);
    if (code == 0) {
      missing.push_back(c);
      code = kSubstituteCode;
    }
    if (code > 0xFF) *o++ = static_cast<char>(code >> 8);
    *o++ = static_cast<char>(code & 0xFF);
  }
  if (p != end) {
    missing.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}
