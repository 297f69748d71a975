/*
 * Turns ISO-2022-JP back into Shift-JIS, for plain lines and for MIME header words.
 * DecodeHeaderText walks a header, lets EncodedWord undo the Base64 or Q layer, and hands the
 * bytes to JisToSjis, which also reads the text around the words. JisToSjis follows a mode that
 * escape sequences switch; it starts in ASCII on each call, so no word inherits the mode of the
 * one before. Malformed input is copied through, not reported.
 */
#include "jtext/jis_decoding.h"

#include <cstdint>

#include "base/ascii_case.h"
#include "base/base64.h"

namespace {

enum class Mode { kAscii, kTwoByte, kKana };

// JIS X 0208 row and cell (0x21-0x7E each) to Shift-JIS.
void AppendSjis(std::string& out, unsigned char j1, unsigned char j2) {
  // Two rows share a lead byte. The base jumps after row 5E to step over A0-DF, where half-width
  // katakana lie: row 5E gives 9F, row 5F gives E0.
  const unsigned char s1 = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  unsigned char s2;
  if (j1 & 1) {
    // Odd rows take trail bytes 40-9E without 7F: cell 5F gives 7E, cell 60 gives 80. Row 3B, cell
    // 33 thus becomes 8E 52.
    s2 = static_cast<unsigned char>(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
  } else {
    s2 = static_cast<unsigned char>(j2 + 0x7E);
  }
  out += static_cast<char>(s1);
  out += static_cast<char>(s2);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeQ(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '_') {
      out += ' ';
    } else if (in[i] == '=' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else if (in[i] == '=') {
      return false;
    } else {
      out += in[i];
    }
  }
  return true;
}

// The encoded-word at the start of `text` ("=?charset?enc?data?="): its
// length and its decoded bytes (still ISO-2022-JP); 0 when there is none.
std::size_t EncodedWord(std::string_view text, std::string& bytes) {
  if (text.substr(0, 2) != "=?") return 0;
  const std::size_t q1 = text.find('?', 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return 0;
  // The search starts past the "?" before the data: with Q data that opens with "=1B", that "?"
  // and "=" would pass for the end.
  const std::size_t end = text.find("?=", q1 + 3);
  if (end == std::string_view::npos) return 0;
  std::string_view charset = text.substr(2, q1 - 2);
  if (const std::size_t star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
  if (!EqualIgnoringAsciiCase(charset, "ISO-2022-JP")) return 0;
  const char encoding = text[q1 + 1];
  const std::string_view data = text.substr(q1 + 3, end - q1 - 3);
  bytes.clear();
  const bool ok = (encoding == 'B' || encoding == 'b')   ? DecodeBase64(data, bytes)
                  : (encoding == 'Q' || encoding == 'q') ? DecodeQ(data, bytes)
                                                         : false;
  return ok ? end + 2 : 0;
}

}  // namespace

std::string JisToSjis(std::string_view jis) {
  std::string out;
  out.reserve(jis.size());
  Mode mode = Mode::kAscii;
  for (std::size_t i = 0; i < jis.size(); ++i) {
    const auto b = static_cast<unsigned char>(jis[i]);
    if (b == 0x1B && i + 2 < jis.size()) {
      const std::string_view seq = jis.substr(i + 1, 2);
      if (seq == "$B" || seq == "$@") {
        mode = Mode::kTwoByte;
      } else if (seq == "(B" || seq == "(J") {
        mode = Mode::kAscii;
      } else if (seq == "(I") {
        mode = Mode::kKana;
      } else {
        // Only the ESC is copied here; the two bytes after it are read again in the current mode.
        out += static_cast<char>(b);
        continue;
      }
      i += 2;
      continue;
    }
    // A byte without a valid second byte falls through and is copied alone, and the mode stays
    // two-byte.
    if (mode == Mode::kTwoByte && b >= 0x21 && b <= 0x7E && i + 1 < jis.size()) {
      const auto b2 = static_cast<unsigned char>(jis[i + 1]);
      if (b2 >= 0x21 && b2 <= 0x7E) {
        AppendSjis(out, b, b2);
        ++i;
        continue;
      }
    }
    if (mode == Mode::kKana && b >= 0x21 && b <= 0x5F) {
      out += static_cast<char>(b + 0x80);
      continue;
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string DecodeHeaderText(std::string_view line) {
  std::string out;
  std::string bytes;
  bool after_word = false;  // the last thing written was a decoded word
  std::size_t i = 0;
  while (i < line.size()) {
    if (const std::size_t n = EncodedWord(line.substr(i), bytes)) {
      out += JisToSjis(bytes);
      i += n;
      after_word = true;
      continue;
    }
    if (after_word && IsBlank(line[i])) {
      // Blanks between two encoded-words are no part of the text.
      std::size_t j = i;
      while (j < line.size() && IsBlank(line[j])) ++j;
      // This only looks ahead: the loop decodes the word again from j. Blanks before anything else
      // stay in the text.
      if (EncodedWord(line.substr(j), bytes)) {
        i = j;
        continue;
      }
    }
    // Up to the next encoded-word, read as a line of its own.
    std::size_t next = line.find("=?", i + 1);
    // The search began one past i, so a "=?" that opens no valid word is copied and the loop still
    // advances.
    if (next == std::string_view::npos) next = line.size();
    out += JisToSjis(line.substr(i, next - i));
    i = next;
    after_word = false;
  }
  return out;
}
