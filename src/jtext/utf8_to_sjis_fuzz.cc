// ConvertUtf8Line on any bytes, held against iconv: it takes a line exactly
// when iconv reads it as UTF-8 and it holds a byte of 0x80 or above; the
// result is each character's code in turn, U+3013 for those listed as
// missing; and every code it gives reads back, through iconv's SHIFT_JIS or
// CP932, as the character it came from (or one of the three it stands for).
// The file readers' quick refusal (the first byte of 0x80 or above begins no
// character) never refuses a line that iconv reads as UTF-8.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_scan.h"
#include "base/utf8_sequence.h"
#include "jtext/utf8_to_sjis.h"
#include "support/fuzz_support.h"

namespace {

// One descriptor per direction for the whole run: opening one costs far more
// than a conversion.
iconv_t Descriptor(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
  return cd;
}

// `in` read in the charset `from`, as UTF-32LE.
std::string Iconv(const char* from, std::string_view in, bool* ok) {
  static iconv_t from_utf8 = Descriptor("UTF-32LE", "UTF-8");
  static iconv_t from_sjis = Descriptor("UTF-32LE", "SHIFT_JIS");
  static iconv_t from_cp932 = Descriptor("UTF-32LE", "CP932");
  std::string_view charset(from);
  iconv_t cd = charset == "UTF-8" ? from_utf8 : charset == "CP932" ? from_cp932 : from_sjis;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string source(in), out(in.size() * 4 + 16, '\0');
  char* src = source.data();
  char* dst = out.data();
  std::size_t src_left = source.size(), dst_left = out.size();
  *ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1) && src_left == 0;
  out.resize(out.size() - dst_left);
  return out;
}

std::vector<char32_t> CodePoints(const std::string& utf32le) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i + 4 <= utf32le.size(); i += 4) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf32le[i + k])); };
    out.push_back(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
  }
  return out;
}

bool ReadsBackAs(unsigned code, char32_t c) {
  if ((c == 0x2014 && code == 0x815C) || (c == 0x00A5 && code == 0x818F) || (c == 0x203E && code == 0x8150)) {
    return true;
  }
  std::string bytes;
  if (code > 0xFF) bytes += static_cast<char>(code >> 8);
  bytes += static_cast<char>(code & 0xFF);
  for (const char* charset : {"SHIFT_JIS", "CP932"}) {
    bool ok = false;
    std::vector<char32_t> back = CodePoints(Iconv(charset, bytes, &ok));
    if (ok && back.size() == 1 && back[0] == c) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string out = "left over";
  std::vector<char32_t> missing = {1};
  bool taken = ConvertUtf8Line(line, out, missing);

  bool utf8 = false;
  std::vector<char32_t> chars = CodePoints(Iconv("UTF-8", line, &utf8));
  bool high = false;
  for (char ch : line) high = high || static_cast<unsigned char>(ch) >= 0x80;
  FUZZ_CHECK(taken == (utf8 && high));
  if (utf8 && high) {
    const char* end = line.data() + line.size();
    FUZZ_CHECK(Utf8SequenceLength(FindHighByte(line.data(), end), end) != 0);
  }
  if (!taken) {
    FUZZ_CHECK(missing.empty());
    return 0;
  }

  std::string expected;
  std::vector<char32_t> expected_missing;
  for (char32_t c : chars) {
    unsigned code = SjisCodeOf(c);
    if (c < 0x80) {
      FUZZ_CHECK(code == c);
      expected += static_cast<char>(c);
      continue;
    }
    if (code != 0) FUZZ_CHECK(ReadsBackAs(code, c));
    if (code == 0) {
      expected_missing.push_back(c);
      code = 0x81AC;
    }
    if (code > 0xFF) expected += static_cast<char>(code >> 8);
    expected += static_cast<char>(code & 0xFF);
  }
  FUZZ_CHECK(out == expected);
  FUZZ_CHECK(missing == expected_missing);
  FUZZ_CHECK(out.size() <= line.size());
  return 0;
}
