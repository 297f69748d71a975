/*
 * Converts text with one iconv descriptor for each pair of charsets, opened once and reset before
 * each use, so that no call depends on the state the last one left. The descriptors are shared by
 * all callers, so only one thread at a time may convert.
 */
#include "os/charset_converter.h"

#include <iconv.h>

#include <cerrno>

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

const char* NameOf(Charset c) { return c == Charset::kShiftJis ? "CP932" : "UTF-8"; }

iconv_t DescriptorFor(Charset from, Charset to) {
  static iconv_t descriptors[2][2] = {{kNotOpen, kNotOpen}, {kNotOpen, kNotOpen}};
  static bool tried[2][2] = {};
  int f = static_cast<int>(from), t = static_cast<int>(to);
  if (!tried[f][t]) {
    // Set before the open, so a failed open is not tried again for every line.
    tried[f][t] = true;
    descriptors[f][t] = iconv_open(NameOf(to), NameOf(from));
  }
  iconv_t cd = descriptors[f][t];
  if (cd != kNotOpen) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  return cd;
}

}  // namespace

Conversion ConvertText(std::string_view in, Charset from, Charset to, std::string* carry) {
  Conversion result;
  iconv_t cd = DescriptorFor(from, to);
  if (cd == kNotOpen) {
    result.text = std::string(in);
    result.exact = false;
    return result;
  }
  std::string source = carry ? *carry + std::string(in) : std::string(in);
  if (carry) carry->clear();
  std::string& out = result.text;
  // Three bytes for each input byte is the worst case: a one-byte half-width katakana takes three
  // in UTF-8.
  out.assign(source.size() * 3 + 4, '\0');
  char* src = source.data();
  std::size_t left = source.size();
  char* dst = out.data();
  std::size_t room = out.size();
  while (left > 0) {
    // iconv moves src, left, dst and room even when it fails, so they mark where it stopped.
    if (iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1)) break;
    if (errno == EINVAL && carry) {  // an incomplete sequence at the end: keep it for next time
      carry->assign(src, left);
      break;
    }
    if (room == 0) break;
    *dst++ = '?';  // a byte that does not convert
    --room;
    ++src;
    --left;
    result.exact = false;
  }
  out.resize(out.size() - room);
  return result;
}
