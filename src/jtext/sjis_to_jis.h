// Shift-JIS to ISO-2022-JP, one line at a time, whole: nothing is cut. Each maximal run of
// characters written in two bytes is enclosed in ESC $ B ... ESC ( J; a line
// ends in one-byte mode, and no byte of the result is 0x80 or above:
// - a pair that is a JIS X 0208 character, or one of NEC's row 13 (circled
//   digits, ㈱ and their kin), converts arithmetically to its row and cell;
// - half-width katakana become their full-width forms; a voiced or semi-voiced
//   mark joins the kana before it where a combined form exists (ｶﾞ is ガ, ｳﾞ is
//   ヴ) and stays a full-width ゛ or ゜ where none does (ｱﾞ is ア゛);
// - every other pair (unassigned cells and rows, IBM extensions, the
//   user-defined area) and every other byte of 0x80 or above (0x80, 0xA0,
//   0xFD-0xFF, a lead byte without its trail byte) becomes 〓 (row 2, cell 14),
//   and its Shift-JIS code is reported to the caller who asks;
// - ASCII and control bytes stay as they are, ESC too; where the line's own
//   escape sequences leave it outside one-byte mode at its end (an ESC $ B,
//   ESC $ @ or ESC ( I after the last ESC ( B or ESC ( J), ESC ( J is added
//   at the end, so what a reader decodes after the line is never two-byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/simd_level.h"

inline bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsSjisTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// True for the JIS X 0208 row and cell bytes (each 0x21-0x7E) of an assigned
// character or of one of NEC's row 13 characters: the codes sent as they are.
bool IsSentJisCode(unsigned row, unsigned cell);

// The Shift-JIS codes sent as 〓, in the order met: a pair as lead << 8 | trail,
// a single byte as itself.
struct JisSubstitutions {
  std::vector<std::uint16_t> codes;
};

// The bytes a buffer for the conversion of `size` bytes needs: the result
// (each byte gives at most two, and each run of two-byte characters, which
// a one-byte character or the end of the line ends, adds six: at most
// 5 x size + 7 with a closing ESC ( J) and 16 bytes the pair steps may write
// past it (each step runs only where the line has at most 16 bytes fewer
// left than the step writes).
constexpr std::size_t SjisToJisBufferSize(std::size_t size) { return 5 * size + 7 + 16; }

// Converts the whole of `line` into `out`, which holds at least
// SjisToJisBufferSize(line.size()) bytes, and returns how many bytes it
// wrote. `substituted`, when given, gets the codes sent as 〓 appended.
std::size_t SjisToJis(std::string_view line, char* out, JisSubstitutions* substituted = nullptr);

// SjisToJis with the kernels of `level` (base/simd_level), for the tests that
// hold every level against the plain definition; SjisToJis takes the best.
std::size_t SjisToJisAt(SimdLevel level, std::string_view line, char* out, JisSubstitutions* substituted = nullptr);

// SjisToJis appended to `out`.
void AppendSjisToJis(std::string& out, std::string_view line, JisSubstitutions* substituted = nullptr);
// SjisToJis as a string.
std::string SjisToJisText(std::string_view line, JisSubstitutions* substituted = nullptr);

// True when the escape sequences in `jis` leave a reader outside one-byte
// mode at its end: an ESC $ and a printable byte (ESC $ B, ESC $ @, any
// two-byte set) or an ESC ( other than ESC ( B and ESC ( J comes after the
// last ESC ( B or ESC ( J. An ESC with fewer than two bytes after it
// designates nothing.
bool EndsOutsideOneByteMode(std::string_view jis);
