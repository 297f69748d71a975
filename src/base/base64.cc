/*
 * Turns bytes into Base64 text and back. AppendBase64 grows its string by Base64Size first and
 * lets EncodeBase64 write into the new space, and Base64 does the same from an empty string. The
 * decoder works from character ranges instead of the table.
 */
#include "base/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::size_t EncodeBase64(std::string_view bytes, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0, o = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const unsigned v = static_cast<unsigned>(in[i]) << 16 | static_cast<unsigned>(in[i + 1]) << 8 | in[i + 2];
    out[o] = kAlphabet[v >> 18];
    out[o + 1] = kAlphabet[(v >> 12) & 63];
    out[o + 2] = kAlphabet[(v >> 6) & 63];
    out[o + 3] = kAlphabet[v & 63];
  }
  // The missing bytes count as zero bits: "f" (0x66) gives the values 25 and 32, then two "=", so
  // "Zg==".
  if (const std::size_t rest = n - i; rest > 0) {
    unsigned v = static_cast<unsigned>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned>(in[i + 1]) << 8;
    out[o] = kAlphabet[v >> 18];
    out[o + 1] = kAlphabet[(v >> 12) & 63];
    out[o + 2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o + 3] = '=';
    o += 4;
  }
  return o;
}

void AppendBase64(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + Base64Size(bytes.size()));
  EncodeBase64(bytes, out.data() + at);
}

std::string Base64(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

bool DecodeBase64(std::string_view text, std::string& out) {
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    if (v < 0) return false;
    // At most 6 bits wait from earlier characters and 6 join them, so the mask drops only bits
    // already written out.
    bits = (bits << 6 | static_cast<unsigned>(v)) & 0xFFFFFFu;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return true;
}
