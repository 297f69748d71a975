// Fuzz and test support: Shift-JIS to ISO-2022-JP written as plainly as
// possible, and the way back, to hold the real converter and header encoder
// against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fuzz_support.h"

namespace fuzz {

inline bool SjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool SjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
inline bool PairAt(std::string_view in, std::size_t i) {
  return i + 1 < in.size() && SjisLead(static_cast<unsigned char>(in[i])) &&
         SjisTrail(static_cast<unsigned char>(in[i + 1]));
}

// The JIS X 0208 row and cell of a pair, by trail range.
inline void ConvertPair(unsigned char b, unsigned char c, unsigned char* out) {
  int first = b <= 0x9F ? 2 * (b - 0x71) + 1 : 2 * (b - 0xB1) + 1;
  int second;
  if (c <= 0x7E) {
    second = c - 0x1F;
  } else if (c <= 0x9E) {
    second = c - 0x20;
  } else {
    second = c - 0x7E;
    ++first;
  }
  out[0] = static_cast<unsigned char>(first);
  out[1] = static_cast<unsigned char>(second);
}

// The assigned characters of JIS X 0208, and NEC's row 13.
inline bool Assigned(int row, int cell) {
  if (cell < 0x21 || cell > 0x7E) return false;
  switch (row) {
    case 0x21: return true;
    case 0x22: return cell <= 0x2E || (cell >= 0x3A && cell <= 0x41) || (cell >= 0x4A && cell <= 0x50) ||
                      (cell >= 0x5C && cell <= 0x6A) || (cell >= 0x72 && cell <= 0x79) || cell == 0x7E;
    case 0x23: return (cell >= 0x30 && cell <= 0x39) || (cell >= 0x41 && cell <= 0x5A) || (cell >= 0x61 && cell <= 0x7A);
    case 0x24: return cell <= 0x73;
    case 0x25: return cell <= 0x76;
    case 0x26: return cell <= 0x38 || (cell >= 0x41 && cell <= 0x58);
    case 0x27: return cell <= 0x41 || (cell >= 0x51 && cell <= 0x71);
    case 0x28: return cell <= 0x40;
    case 0x2D: return cell <= 0x3E || (cell >= 0x40 && cell <= 0x56) || (cell >= 0x5F && cell <= 0x7C);
    case 0x4F: return cell <= 0x53;
    case 0x74: return cell <= 0x26;
    default: return (row >= 0x30 && row <= 0x4E) || (row >= 0x50 && row <= 0x73);
  }
}

// Half-width katakana A1-DF as full-width JIS X 0208 codes.
inline int WideKana(unsigned char b) {
  static const int kWide[63] = {
      0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
      0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
      0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
      0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
      0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
      0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};
  return kWide[b - 0xA1];
}
// The kana with a voiced (DE) or semi-voiced (DF) mark after it, 0 where
// JIS X 0208 has no combined form.
inline int CombinedKana(unsigned char b, unsigned char mark) {
  if (mark == 0xDE && b == 0xB3) return 0x2574;                                   // ｳﾞ
  if (mark == 0xDE && ((b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE))) return WideKana(b) + 1;
  if (mark == 0xDF && b >= 0xCA && b <= 0xCE) return WideKana(b) + 2;
  return 0;
}

// One character of the line: a byte that stays, or a two-byte JIS code.
struct JisToken {
  bool two_byte;
  int value;              // the byte, or row << 8 | cell
  int substituted = -1;   // the Shift-JIS code replaced by 〓, or -1
  std::string source;     // the input bytes it stands for
};

inline std::vector<JisToken> Tokens(std::string_view in) {
  std::vector<JisToken> tokens;
  for (std::size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    auto next = static_cast<unsigned char>(i + 1 < in.size() ? in[i + 1] : 0);
    if (PairAt(in, i)) {
      unsigned char jis[2];
      ConvertPair(b, next, jis);
      if (Assigned(jis[0], jis[1])) tokens.push_back({true, jis[0] << 8 | jis[1], -1, std::string(in.substr(i, 2))});
      else tokens.push_back({true, 0x222E, b << 8 | next, std::string(in.substr(i, 2))});
      i += 2;
    } else if (b >= 0xA1 && b <= 0xDF) {
      if (int combined = i + 1 < in.size() ? CombinedKana(b, next) : 0) {
        tokens.push_back({true, combined, -1, std::string(in.substr(i, 2))});
        i += 2;
      } else {
        tokens.push_back({true, WideKana(b), -1, std::string(in.substr(i, 1))});
        ++i;
      }
    } else if (b >= 0x80) {
      tokens.push_back({true, 0x222E, b, std::string(in.substr(i, 1))});
      ++i;
    } else {
      tokens.push_back({false, b, -1, std::string(in.substr(i, 1))});
      ++i;
    }
  }
  return tokens;
}

// The conversion of a line without the closing of its own escape sequences;
// with a `limit`, cut before the first character that would not fit in it
// together with the closing escape. `sent`, when given, gets the tokens that
// were written.
inline std::string ReferenceJisLeftOpen(std::string_view in, std::vector<JisToken>* sent = nullptr,
                                        std::size_t limit = std::string::npos) {
  std::string out;
  bool run = false;
  for (const JisToken& t : Tokens(in)) {
    if (t.two_byte) {
      if (out.size() + (run ? 0 : 3) + 2 + 3 > limit) break;
      if (!run) out += "\x1b$B";
      run = true;
      out += static_cast<char>(t.value >> 8);
      out += static_cast<char>(t.value & 0xFF);
    } else {
      if (out.size() + (run ? 3 : 0) + 1 > limit) break;
      if (run) out += "\x1b(J";
      run = false;
      out += static_cast<char>(t.value);
    }
    if (sent) sent->push_back(t);
  }
  if (run) out += "\x1b(J";
  return out;
}

// Whether a reader is outside one-byte mode after `jis`: the last designation
// (ESC ( and a byte, ESC $ and a printable byte) is not ESC ( B or ESC ( J.
inline bool ReferenceEndsOutsideOneByteMode(std::string_view jis) {
  bool outside = false;
  for (std::size_t i = 0; i + 2 < jis.size(); ++i) {
    if (jis[i] != '\x1b') continue;
    if (jis[i + 1] == '(') outside = !(jis[i + 2] == 'B' || jis[i + 2] == 'J');
    if (jis[i + 1] == '$' && jis[i + 2] >= '!' && jis[i + 2] <= '~') outside = true;
  }
  return outside;
}

// The conversion of a line: ReferenceJisLeftOpen, and ESC ( J at the end where
// the line's own escape sequences leave it outside one-byte mode; with a
// `limit` that ESC ( J cannot join, the line converted within 3 bytes less.
inline std::string ReferenceJis(std::string_view in, std::vector<JisToken>* sent = nullptr,
                                std::size_t limit = std::string::npos) {
  std::vector<JisToken> tokens;
  std::string out = ReferenceJisLeftOpen(in, &tokens, limit);
  if (ReferenceEndsOutsideOneByteMode(out)) {
    if (limit != std::string::npos && out.size() + 3 > limit) {
      tokens.clear();
      out = ReferenceJisLeftOpen(in, &tokens, limit - 3);
    }
    if (ReferenceEndsOutsideOneByteMode(out)) out += "\x1b(J";
  }
  if (sent) sent->insert(sent->end(), tokens.begin(), tokens.end());
  return out;
}

// The Shift-JIS codes ReferenceJis replaced by 〓, in order.
inline std::vector<int> ReferenceSubstitutions(std::string_view in, std::size_t limit = std::string::npos) {
  std::vector<JisToken> sent;
  ReferenceJis(in, &sent, limit);
  std::vector<int> codes;
  for (const JisToken& t : sent) {
    if (t.substituted >= 0) codes.push_back(t.substituted);
  }
  return codes;
}

// A header's runs, the encoder's units of one encoded-word, as [begin, end)
// pairs in order: the header is cut into words (bytes other than control
// characters, the space, a parenthesis or a double quote; a Shift-JIS pair is
// never cut), and
// each run is a longest sequence of words that hold a byte of 0x80 or above
// with only spaces between them.
inline std::vector<std::pair<std::size_t, std::size_t>> HeaderRuns(std::string_view header) {
  struct Word { std::size_t begin, end; bool japanese; };
  std::vector<Word> words;
  auto separates = [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ' || c == '(' || c == ')' || c == '"';
  };
  std::size_t i = 0;
  while (i < header.size()) {
    if (separates(header[i])) {
      ++i;
      continue;
    }
    Word w{i, i, false};
    while (i < header.size()) {
      if (separates(header[i])) break;
      if (static_cast<unsigned char>(header[i]) >= 0x80) w.japanese = true;
      i += PairAt(header, i) ? 2 : 1;
    }
    w.end = i;
    words.push_back(w);
  }
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (!words[k].japanese) continue;
    const bool joins = !runs.empty() && runs.back().second <= words[k].begin &&
                       header.substr(runs.back().second, words[k].begin - runs.back().second)
                               .find_first_not_of(' ') == std::string_view::npos &&
                       words[k - 1].japanese && words[k - 1].end == runs.back().second;
    if (joins) runs.back().second = words[k].end;
    else runs.push_back({words[k].begin, words[k].end});
  }
  return runs;
}

// The Shift-JIS pair of a JIS X 0208 row and cell (rows 21-7E).
inline std::string SjisOf(int row, int cell) {
  int lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
  int trail = row % 2 ? cell + 0x1F + (cell >= 0x60) : cell + 0x7E;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// ISO-2022-JP back to Shift-JIS, for rows 21-7E; ends in one-byte mode and
// holds no byte of 0x80 or above.
inline std::string ReverseJis(std::string_view jis) {
  std::string out;
  bool two_byte = false;
  for (std::size_t i = 0; i < jis.size();) {
    FUZZ_CHECK(static_cast<unsigned char>(jis[i]) < 0x80);
    if (jis.substr(i, 3) == "\x1b$B") {
      two_byte = true;
      i += 3;
    } else if (jis.substr(i, 3) == "\x1b(J") {
      two_byte = false;
      i += 3;
    } else if (two_byte) {
      FUZZ_CHECK(i + 1 < jis.size());
      int row = static_cast<unsigned char>(jis[i]);
      int cell = static_cast<unsigned char>(jis[i + 1]);
      FUZZ_CHECK(row >= 0x21 && row <= 0x7E && cell >= 0x21 && cell <= 0x7E);
      out += SjisOf(row, cell);
      i += 2;
    } else {
      out += jis[i++];
    }
  }
  FUZZ_CHECK(!two_byte);
  return out;
}

// Base64 written plainly, and strict decoding: whole groups of four, "="
// only as padding at the very end, and no bits left over in a padded group.
inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string ReferenceBase64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[v >> 18 & 63];
    out += kBase64Alphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kBase64Alphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64Alphabet[v & 63] : '=';
  }
  return out;
}

inline std::string DecodeBase64(std::string_view text) {
  FUZZ_CHECK(text.size() % 4 == 0);
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        FUZZ_CHECK(last && k >= 2);
        ++pads;
        v <<= 6;
        continue;
      }
      FUZZ_CHECK(pads == 0);
      const std::size_t pos = kBase64Alphabet.find(c);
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

}  // namespace fuzz
