#include "jtext/header_encoder.h"

#include <string>

#include "base/range_check.h"
#include "base/text_helpers.h"
#include "jtext/sjis_to_jis.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value operands of the 8-bit operations must be bytes.
void CheckByte(int value, const char* operation) {
  if (value < 0 || value > 255) {
    FailRangeCheck(201, "run-time error 201: range check error (" + std::string(operation) +
                               " operand " + std::to_string(value) + ")");
  }
}

// The bytes of the character at `i` that is not ASCII: a Shift-JIS pair, or
// one byte (half-width katakana, or a byte SjisToJis sends as a substitute).
// A voiced mark after half-width katakana is a character of its own here;
// SjisToJis joins the two, since the run holds both.
std::size_t CharacterLength(const ShortText& text, std::size_t i) {
  return i + 1 < text.size() && IsSjisLeadByte(text[i]) && IsSjisTrailByte(text[i + 1]) ? 2 : 1;
}

}  // namespace

// A count outside 0-7 shifts everything out (8 or more) or nothing (below 0).
int ShiftLeft8(int value, int count) {
  CheckByte(value, "ShiftLeft8");
  if (count <= 0) return value;
  if (count >= 8) return 0;
  return (value << count) & 0xFF;
}

int ShiftRight8(int value, int count) {
  CheckByte(value, "ShiftRight8");
  if (count <= 0) return value;
  if (count >= 8) return 0;
  return value >> count;
}

int Or8(int a, int b) {
  CheckByte(a, "Or8");
  CheckByte(b, "Or8");
  return a | b;
}

int And8(int a, int b) {
  CheckByte(a, "And8");
  CheckByte(b, "And8");
  return a & b;
}

ShortText Base64Group(const ShortText& group, int count) {
  // Counts outside 1-3 are taken as the nearest of them.
  if (count < 1) count = 1;
  if (count > 3) count = 3;
  int b1 = group.At(1);
  int b2 = count >= 2 ? group.At(2) : 0;
  int b3 = count >= 3 ? group.At(3) : 0;
  int s1 = ShiftRight8(b1, 2);
  int s2 = Or8(ShiftRight8(b2, 4), ShiftLeft8(And8(b1, 3), 4));
  int s3 = Or8(ShiftRight8(b3, 6), ShiftLeft8(And8(b2, 15), 2));
  int s4 = And8(b3, 63);
  char chars[4] = {kBase64Alphabet[s1], kBase64Alphabet[s2], kBase64Alphabet[s3], kBase64Alphabet[s4]};
  if (count == 1) chars[2] = '=';
  if (count <= 2) chars[3] = '=';
  return std::string_view(chars, 4);
}

ShortText Base64OfJisRun(const ShortText& run, JisSubstitutions* substituted) {
  ShortText jis = SjisToJis(run, substituted);
  ShortText result;
  const std::size_t n = jis.size();
  for (std::size_t i = 0; i < n; i += 3) {
    std::size_t left = n - i;
    int count = left >= 3 ? 3 : static_cast<int>(left);
    result += Base64Group(jis.view().substr(i, static_cast<std::size_t>(count)), count);
  }
  return result;
}

ShortText MakeEncodedWord(const ShortText& charset, const ShortText& encoding, const ShortText& text) {
  // ISO-2022-JP text is always base64 here, whatever encoding was asked for.
  ShortText used = UpperAscii(charset) == ShortText(kMimeCharset) ? ShortText("B") : encoding;
  ShortText word("=?");
  word += charset;
  word += '?';
  word += used;
  word += '?';
  word += text;
  word.Append("?=");
  return word;
}

ShortText EncodeHeaderText(const ShortText& header, const ShortText& charset, JisSubstitutions* substituted) {
  ShortText result;
  const std::size_t n = header.size();
  std::size_t i = 0;
  // What starts past the 255 bytes is dropped; its runs are not converted.
  while (i < n && result.size() < ShortText::kCapacity) {
    if (header[i] < 0x80) {
      result += static_cast<char>(header[i]);
      ++i;
      continue;
    }
    // The run: characters that are not ASCII, and the spaces between two of them.
    const std::size_t start = i;
    i += CharacterLength(header, i);
    for (;;) {
      std::size_t next = i;
      while (next < n && header[next] == ' ') ++next;
      if (next == n || header[next] < 0x80) break;
      i = next + CharacterLength(header, next);
    }
    result += MakeEncodedWord(charset, "B", Base64OfJisRun(header.view().substr(start, i - start), substituted));
  }
  return result;
}
