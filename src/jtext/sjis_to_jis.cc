#include "jtext/sjis_to_jis.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/padded_load.h"
#include "base/simd_level.h"

#if TAVORIN_X86_SIMD
#include <immintrin.h>
#endif



namespace {

constexpr unsigned char kEnterTwoByte[3] = {0x1B, 0x24, 0x42};  // ESC $ B
constexpr unsigned char kLeaveTwoByte[3] = {0x1B, 0x28, 0x4A};  // ESC ( J, never ESC ( B
constexpr unsigned char kGetaRow = 0x22, kGetaCell = 0x2E;      // 〓, the usual substitute

// The same tests as IsSjisLeadByte/IsSjisTrailByte, one compare each: xor 0x20
// folds the lead ranges 81-9F and E0-FC into the single range A1-DC.
inline bool Lead(unsigned char b) { return static_cast<unsigned char>((b ^ 0x20) - 0xA1) < 0x3C; }
inline bool Trail(unsigned char c) { return static_cast<unsigned char>(c - 0x40) < 0xBD && c != 0x7F; }

// Shift-JIS pair to its JIS X 0208 row and cell bytes, without branches.
// Row: 2 x (b - 71) + 1 below A0 and 2 x (b - B1) + 1 from E0 are both
// 2 x (b xor 20) - 121; the user-defined leads F0-FC continue to rows 7F-98.
// Cell: c - 1F, minus one more from 80; trail bytes 9F-FC step into the next
// row and lose another 5E.
inline void ConvertPair(unsigned b, unsigned c, unsigned char* out) {
  unsigned next_row = c >= 0x9F;
  unsigned first = 2 * (b ^ 0x20) - 0x121 + next_row;
  unsigned second = c - 0x1F - (c >= 0x80) - 0x5E * next_row;
  out[0] = static_cast<unsigned char>(first);
  out[1] = static_cast<unsigned char>(second);
}

// The characters sent as they are, by row: the assigned cells of JIS X 0208
// and NEC's row 13 (as Shift-JIS 8740-879C).
struct CellRange {
  unsigned char row, first, last;
};
constexpr CellRange kSentRanges[] = {
    {0x21, 0x21, 0x7E},                                          // symbols
    {0x22, 0x21, 0x2E}, {0x22, 0x3A, 0x41}, {0x22, 0x4A, 0x50},  // symbols
    {0x22, 0x5C, 0x6A}, {0x22, 0x72, 0x79}, {0x22, 0x7E, 0x7E},
    {0x23, 0x30, 0x39}, {0x23, 0x41, 0x5A}, {0x23, 0x61, 0x7A},  // digits, Latin letters
    {0x24, 0x21, 0x73},                                          // hiragana
    {0x25, 0x21, 0x76},                                          // katakana
    {0x26, 0x21, 0x38}, {0x26, 0x41, 0x58},                      // Greek
    {0x27, 0x21, 0x41}, {0x27, 0x51, 0x71},                      // Cyrillic
    {0x28, 0x21, 0x40},                                          // box drawing
    {0x2D, 0x21, 0x3E}, {0x2D, 0x40, 0x56}, {0x2D, 0x5F, 0x7C},  // NEC row 13
    {0x4F, 0x21, 0x53},                                          // end of the first kanji level
    {0x74, 0x21, 0x26},                                          // end of the second kanji level
};

// Bit `cell` of kSent[row] (two words per row) is set for a character sent as it is.
constexpr std::array<std::array<std::uint64_t, 2>, 128> MakeSentTable() {
  std::array<std::array<std::uint64_t, 2>, 128> table{};
  auto set = [&table](unsigned row, unsigned first, unsigned last) {
    for (unsigned cell = first; cell <= last; ++cell) table[row][cell >> 6] |= std::uint64_t{1} << (cell & 63);
  };
  for (unsigned row = 0x30; row <= 0x4E; ++row) set(row, 0x21, 0x7E);  // first kanji level
  for (unsigned row = 0x50; row <= 0x73; ++row) set(row, 0x21, 0x7E);  // second kanji level
  for (const CellRange& r : kSentRanges) set(r.row, r.first, r.last);
  return table;
}
constexpr auto kSent = MakeSentTable();

// The rows whose characters fill cells 21 up to some cell, without gaps,
// hold that last cell here; rows with gaps (and the empty ones) hold 0 and are
// left to kSent.
constexpr std::array<unsigned char, 256> MakeLastCellTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned row = 0x21; row <= 0x7E; ++row) {
    unsigned last = 0x20;
    while (last < 0x7E && (kSent[row][(last + 1) >> 6] >> ((last + 1) & 63) & 1)) ++last;
    bool gaps = false;
    for (unsigned cell = last + 1; cell <= 0x7E; ++cell) gaps = gaps || (kSent[row][cell >> 6] >> (cell & 63) & 1);
    table[row] = gaps || last == 0x20 ? 0 : static_cast<unsigned char>(last);
  }
  return table;
}
constexpr auto kLastCell = MakeLastCellTable();

// For a row and cell from ConvertPair (the cell 21-7E).
inline bool Sent(unsigned row, unsigned cell) {
  if (cell <= kLastCell[row & 0xFF]) return true;
  return row < 0x80 && cell < 0x80 && (kSent[row][cell >> 6] >> (cell & 63) & 1);
}

// Half-width katakana A1-DF: the full-width form, and the combined form with a
// following voiced (DE) or semi-voiced (DF) mark, 0 where there is none.
struct WideKana {
  std::uint16_t plain, voiced, semi_voiced;
};
constexpr WideKana kWideKana[0xDF - 0xA1 + 1] = {
    {0x2123, 0, 0}, {0x2156, 0, 0}, {0x2157, 0, 0}, {0x2122, 0, 0},  // ｡ ｢ ｣ ､
    {0x2126, 0, 0}, {0x2572, 0, 0}, {0x2521, 0, 0}, {0x2523, 0, 0},  // ･ ｦ ｧ ｨ
    {0x2525, 0, 0}, {0x2527, 0, 0}, {0x2529, 0, 0}, {0x2563, 0, 0},  // ｩ ｪ ｫ ｬ
    {0x2565, 0, 0}, {0x2567, 0, 0}, {0x2543, 0, 0}, {0x213C, 0, 0},  // ｭ ｮ ｯ ｰ
    {0x2522, 0, 0}, {0x2524, 0, 0}, {0x2526, 0x2574, 0},             // ｱ ｲ ｳ(ｳﾞ: ヴ)
    {0x2528, 0, 0}, {0x252A, 0, 0},                                  // ｴ ｵ
    {0x252B, 0x252C, 0}, {0x252D, 0x252E, 0}, {0x252F, 0x2530, 0},   // ｶ ｷ ｸ
    {0x2531, 0x2532, 0}, {0x2533, 0x2534, 0}, {0x2535, 0x2536, 0},   // ｹ ｺ ｻ
    {0x2537, 0x2538, 0}, {0x2539, 0x253A, 0}, {0x253B, 0x253C, 0},   // ｼ ｽ ｾ
    {0x253D, 0x253E, 0}, {0x253F, 0x2540, 0}, {0x2541, 0x2542, 0},   // ｿ ﾀ ﾁ
    {0x2544, 0x2545, 0}, {0x2546, 0x2547, 0}, {0x2548, 0x2549, 0},   // ﾂ ﾃ ﾄ
    {0x254A, 0, 0}, {0x254B, 0, 0}, {0x254C, 0, 0}, {0x254D, 0, 0},  // ﾅ ﾆ ﾇ ﾈ
    {0x254E, 0, 0},                                                  // ﾉ
    {0x254F, 0x2550, 0x2551}, {0x2552, 0x2553, 0x2554},              // ﾊ ﾋ
    {0x2555, 0x2556, 0x2557}, {0x2558, 0x2559, 0x255A},              // ﾌ ﾍ
    {0x255B, 0x255C, 0x255D},                                        // ﾎ
    {0x255E, 0, 0}, {0x255F, 0, 0}, {0x2560, 0, 0}, {0x2561, 0, 0},  // ﾏ ﾐ ﾑ ﾒ
    {0x2562, 0, 0}, {0x2564, 0, 0}, {0x2566, 0, 0}, {0x2568, 0, 0},  // ﾓ ﾔ ﾕ ﾖ
    {0x2569, 0, 0}, {0x256A, 0, 0}, {0x256B, 0, 0}, {0x256C, 0, 0},  // ﾗ ﾘ ﾙ ﾚ
    {0x256D, 0, 0}, {0x256F, 0, 0}, {0x2573, 0, 0},                  // ﾛ ﾜ ﾝ
    {0x212B, 0, 0}, {0x212C, 0, 0},                                  // ﾞ ﾟ alone
};
static_assert(sizeof kWideKana / sizeof kWideKana[0] == 63);

[[maybe_unused]] inline bool EightAscii(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

// How many bytes at the start of in[0..n) are ASCII: eight at a time, the
// first byte of 0x80 or above found in its word without a loop.
inline std::size_t LeadingAscii(const unsigned char* in, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      if (const std::uint64_t high = w & 0x8080808080808080ull) {
        return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      }
    }
  } else {
    while (i + 8 <= n && EightAscii(in + i)) i += 8;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

// Copies the ASCII bytes at the start of in[0..n) to `out` and returns how
// many there were. Eight bytes are copied at a time, also when the ASCII ends
// inside them: the bytes past it are garbage for the caller to overwrite
// (the result's buffer has room for them).
inline std::size_t CopyAscii(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      std::memcpy(out + i, &w, 8);
      if (const std::uint64_t high = w & 0x8080808080808080ull) {
        return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      }
    }
  }
  while (i < n && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

#if TAVORIN_X86_SIMD
constexpr bool kPairSteps = std::endian::native == std::endian::little;
#else
constexpr bool kPairSteps = false;
#endif

#if defined(__GNUC__)
// 8 pairs in 16 bytes (each 16-bit lane holds lead | trail << 8).
typedef std::uint16_t PairLanes __attribute__((vector_size(16)));
typedef std::int16_t SignedLanes __attribute__((vector_size(16)));
typedef std::uint64_t WordLanes __attribute__((vector_size(16)));

// Two bits for each lane of 0 or -1 (bit 2i and 2i + 1 for lane i): the
// movemask instruction, not a store and a load back.
#if TAVORIN_X86_SIMD
[[gnu::always_inline]] inline std::uint64_t LaneBits(SignedLanes v) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
}
#else
[[gnu::always_inline]] inline std::uint64_t LaneBits(SignedLanes v) {
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 8; ++k) bits |= std::uint64_t{v[k] != 0 ? 3u : 0u} << (2 * k);
  return bits;
}
#endif

// The arithmetic of ConvertPair on 8 pairs at once (Lanes, with the signed
// lanes of its size). Writes sizeof(Lanes) bytes to `out` and
// returns how many pairs from the first on are real pairs of characters that
// are surely sent as they are (the kanji, the kana and the first symbol row,
// which nearly all text is made of); the bytes written past them are garbage
// for the caller to overwrite, and a pair it stops at is left to the exact
// test. Plain vector arithmetic, on signed lanes: every value fits, and a
// signed compare is one instruction where an unsigned one is three.
template <class Lanes, class Signed>
[[gnu::always_inline]] inline std::size_t ConvertPairLanes(Lanes w, unsigned char* out) {
  const Signed b = reinterpret_cast<Signed>(w & 0xFF);
  const Signed c = reinterpret_cast<Signed>(w >> 8);
  const Signed trail = (c > 0x3F) & (c < 0xFD) & (c != 0x7F);
  const Signed next_row = c > 0x9E;  // -1 or 0
  const Signed high = c > 0x7F;
  const Signed first = ((b ^ 0x20) << 1) - 0x121 - next_row;
  const Signed second = c - 0x1F + high - (next_row & 0x5E);
  const Lanes jis = reinterpret_cast<Lanes>((first & 0xFF) | (second << 8));
  std::memcpy(out, &jis, sizeof jis);

  // Only lead bytes give these rows (81, 82, 83, 88-9F and E0-EA), so the
  // lead byte needs no test of its own; with a trail byte the cell is 21-7E.
  // Rows 24, 25 and 4F end before cell 7E.
  const Signed kanji = (first > 0x2F) & (first < 0x74) & ((first != 0x4F) | (second < 0x54));
  const Signed kana = ((first == 0x24) & (second < 0x74)) | ((first == 0x25) & (second < 0x77));
  const Signed ok = trail & (kanji | kana | (first == 0x21));
  // A branch for the step that takes every pair, not a count: in a long run
  // the processor predicts it and starts the next step before this one is
  // done, where a count would make each step wait for the last.
  const std::uint64_t bits = LaneBits(ok);
  constexpr std::size_t kLanes = sizeof(Lanes) / 2;
  constexpr std::uint64_t kEvery = (std::uint64_t{1} << (2 * kLanes)) - 1;
  if (__builtin_expect(bits == kEvery, 1)) return kLanes;
  return static_cast<std::size_t>(std::countr_one(bits)) / 2;
}

// The k bytes at p (2 <= k < 16) followed by zero bytes, as lanes
// (base/padded_load).
[[gnu::always_inline]] inline PairLanes PaddedPairs(const unsigned char* p, std::size_t k) {
  const PaddedBlock block = LoadPadded16(p, k);
  const WordLanes words = {block.low, block.high};
  return reinterpret_cast<PairLanes>(words);
}

// The 8-pair step on in[i..n), also where fewer than 16 bytes are left: the
// rest is taken as if padded with zero bytes, which no pair ends in.
[[gnu::always_inline]] inline std::size_t EightPairsAt(const unsigned char* in, std::size_t i, std::size_t n,
                                                       unsigned char* out) {
  PairLanes w;
  if (i + 16 <= n) {
    std::memcpy(&w, in + i, sizeof w);
  } else {
    if (i + 1 >= n) return 0;
    w = PaddedPairs(in + i, n - i);
  }
  return ConvertPairLanes<PairLanes, SignedLanes>(w, out);
}

#endif

// The pair step of a level: how many pairs at in[i..n) it converted (see
// ConvertPairLanes), 0 where the level has none.
template <int kPairsAtOnce>
[[gnu::always_inline]] inline std::size_t ConvertPairsAt(const unsigned char* in, std::size_t i, std::size_t n,
                                                         unsigned char* out) {
#if defined(__GNUC__)
  if constexpr (kPairSteps && kPairsAtOnce == 8) return EightPairsAt(in, i, n, out);
#endif
  (void)in, (void)i, (void)n, (void)out;
  return 0;
}

// The character at in[i], a byte of 0x80 or above, as the JIS X 0208 code it
// is sent as; `used` gets its length in bytes and `substitute` the Shift-JIS
// code it replaces, or -1.
struct TwoByte {
  unsigned char row, cell;
  std::size_t used;
  int substitute;
};

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline TwoByte ClassifyAt(const unsigned char* in, std::size_t i, std::size_t n) {
  const unsigned char b = in[i];
  if (i + 1 < n && Lead(b) && Trail(in[i + 1])) {
    unsigned char jis[2];
    ConvertPair(b, in[i + 1], jis);
    if (Sent(jis[0], jis[1])) return {jis[0], jis[1], 2, -1};
    return {kGetaRow, kGetaCell, 2, b << 8 | in[i + 1]};
  }
  if (b >= 0xA1 && b <= 0xDF) {
    const WideKana& kana = kWideKana[b - 0xA1];
    unsigned code = kana.plain;
    std::size_t used = 1;
    if (i + 1 < n && in[i + 1] == 0xDE && kana.voiced) {
      code = kana.voiced;
      used = 2;
    } else if (i + 1 < n && in[i + 1] == 0xDF && kana.semi_voiced) {
      code = kana.semi_voiced;
      used = 2;
    }
    return {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code), used, -1};
  }
  return {kGetaRow, kGetaCell, 1, b};
}

}  // namespace

bool IsSentJisCode(unsigned row, unsigned cell) { return row >= 0x21 && cell >= 0x21 && Sent(row, cell); }

namespace {

// The line converted, its own escape sequences left as they are. Each step
// is a kernel that says how far it got: the ASCII copy eight bytes at a time,
// the pair step (kPairsAtOnce pairs, none at 0) for the pairs surely sent as
// they are; a character neither takes is finished by the scalar
// classification.
template <int kPairsAtOnce>
[[gnu::always_inline]] inline std::size_t ConvertLine(const unsigned char* in, std::size_t n, unsigned char* out,
                                                      JisSubstitutions* substituted) {
  // Up to the first byte of 0x80 or above the line is copied as it is;
  // without one the line comes back unchanged.
  std::size_t i = LeadingAscii(in, n);
  if (i > 0) std::memcpy(out, in, i);
  std::size_t o = i;
  bool in_run = false;

  while (i < n) {
    if (in[i] < 0x80) {
      if (in_run) {
        std::memcpy(out + o, kLeaveTwoByte, 3);
        o += 3;
        in_run = false;
      }
      const std::size_t ascii = CopyAscii(in + i, n - i, out + o);
      i += ascii;
      o += ascii;
      continue;
    }

    // The first character of a run is classified on its own.
    const TwoByte c = ClassifyAt(in, i, n);
    if (!in_run) {
      std::memcpy(out + o, kEnterTwoByte, 3);
      o += 3;
      in_run = true;
    }
    out[o] = c.row;
    out[o + 1] = c.cell;
    o += 2;
    i += c.used;
    if (c.substitute >= 0 && substituted) substituted->codes.push_back(static_cast<std::uint16_t>(c.substitute));

    // The rest of a run of pairs sent as they are: in pair steps, then one
    // by one. (The first character is not left to a step: where runs are
    // short, a step at each start that takes a pair or two costs more than
    // it saves.)
    for (;;) {
      if (kPairsAtOnce > 0) {
        const std::size_t more = ConvertPairsAt<kPairsAtOnce>(in, i, n, out + o);
        i += 2 * more;
        o += 2 * more;
        if (more == static_cast<std::size_t>(kPairsAtOnce)) continue;
      }
      if (i + 1 < n && Lead(in[i]) && Trail(in[i + 1])) {
        ConvertPair(in[i], in[i + 1], out + o);
        if (Sent(out[o], out[o + 1])) {
          o += 2;
          i += 2;
          continue;
        }
      }
      break;
    }
  }
  if (in_run) {
    std::memcpy(out + o, kLeaveTwoByte, 3);
    o += 3;
  }
  return o;
}

// False when the result surely ends in one-byte mode: it holds no ESC, or its
// last ESC is an ESC ( J or ESC ( B (as each run of its own ends). Searched
// from the end, a line that ends in a run of its own is decided at once.
inline bool MayEndOutsideOneByteMode(const unsigned char* bytes, std::size_t n) {
  if (n >= 3 && bytes[n - 3] == 0x1B && bytes[n - 2] == '(' && bytes[n - 1] == 'J') return false;
  const void* found = memrchr(bytes, 0x1B, n);
  if (found == nullptr) return false;
  const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
  return !(at + 2 < n && bytes[at + 1] == '(' && (bytes[at + 2] == 'J' || bytes[at + 2] == 'B'));
}

// Each level's conversion of a line, its steps inlined into it and compiled
// for the level's instructions.
using LineConversion = std::size_t (*)(const unsigned char* in, std::size_t n, unsigned char* out,
                                       JisSubstitutions* substituted);

std::size_t ConvertLineScalar(const unsigned char* in, std::size_t n, unsigned char* out, JisSubstitutions* s) {
  return ConvertLine<0>(in, n, out, s);
}

#if TAVORIN_X86_SIMD
std::size_t ConvertLineSse2(const unsigned char* in, std::size_t n, unsigned char* out, JisSubstitutions* s) {
  return ConvertLine<8>(in, n, out, s);
}
#endif

#if TAVORIN_X86_SIMD
// The bits below bit k.
inline std::uint64_t Below(std::size_t k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; }

[[gnu::always_inline]] TAVORIN_AVX512 inline __m512i Byte(int c) { return _mm512_set1_epi8(static_cast<char>(c)); }

// The arithmetic of ConvertPair's cell, in the bytes `at` of c (the trail bytes).
[[gnu::always_inline]] TAVORIN_AVX512 inline __m512i CellOf(__m512i c, std::uint64_t at) {
  const std::uint64_t next_row = _mm512_cmpgt_epu8_mask(c, Byte(0x9E)) & at;
  const std::uint64_t high = _mm512_movepi8_mask(c) & at;
  __m512i cell = _mm512_sub_epi8(c, Byte(0x1F));
  cell = _mm512_mask_sub_epi8(cell, high, cell, Byte(1));
  return _mm512_mask_sub_epi8(cell, next_row, cell, Byte(0x5E));
}

// The window's pairs (`leads`, `trails` their second bytes) converted in the
// bytes of `b` as ConvertPair does it (at a lead byte from it and the next
// byte, at a trail byte from it alone), the rest of `b` as it is. `refused`
// gets the lead bytes of the pairs the 8-pair step does not send as they are
// (it sends the kanji, the kana and the first symbol row) or whose trail byte
// is none.
[[gnu::always_inline]] TAVORIN_AVX512 inline __m512i ConvertWindowPairs(__m512i b, __m512i next, std::uint64_t leads,
                                                                        std::uint64_t trails, std::uint64_t& refused) {
  const std::uint64_t next_row_at_lead = _mm512_cmpgt_epu8_mask(next, Byte(0x9E)) & leads;
  const __m512i folded = _mm512_xor_si512(b, Byte(0x20));
  __m512i row = _mm512_sub_epi8(_mm512_add_epi8(folded, folded), Byte(0x21));
  row = _mm512_mask_add_epi8(row, next_row_at_lead, row, Byte(1));
  const __m512i cell_at_lead = CellOf(next, leads);
  // The trail byte: 40-FC but 7F.
  const std::uint64_t trail_ok = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(next, Byte(0x40)), Byte(0xBD)) &
                                 ~_mm512_cmpeq_epi8_mask(next, Byte(0x7F));
  const std::uint64_t kanji = _mm512_cmpgt_epu8_mask(row, Byte(0x2F)) & _mm512_cmplt_epu8_mask(row, Byte(0x74)) &
                              (~_mm512_cmpeq_epi8_mask(row, Byte(0x4F)) | _mm512_cmplt_epu8_mask(cell_at_lead, Byte(0x54)));
  const std::uint64_t kana =
      (_mm512_cmpeq_epi8_mask(row, Byte(0x24)) & _mm512_cmplt_epu8_mask(cell_at_lead, Byte(0x74))) |
      (_mm512_cmpeq_epi8_mask(row, Byte(0x25)) & _mm512_cmplt_epu8_mask(cell_at_lead, Byte(0x77)));
  const std::uint64_t ok = trail_ok & (kanji | kana | _mm512_cmpeq_epi8_mask(row, Byte(0x21)));
  refused = leads & ~ok;
  return _mm512_mask_blend_epi8(trails, _mm512_mask_blend_epi8(leads, b, row), CellOf(b, trails));
}

// The window's bytes of `jis` (its first `taken`, `window` their bits) out
// at out + o, in stretches: a run of pairs (`run`) begins or ends at each
// change, where its escape sequence goes (`in_run`: the line is in one as the
// window starts). Returns where the output goes on.
[[gnu::always_inline]] TAVORIN_AVX512 inline std::size_t StoreWindow(__m512i jis, std::uint64_t run, std::uint64_t window,
                                                                     std::size_t taken, bool in_run, unsigned char* out,
                                                                     std::size_t o) {
  std::uint64_t changes = (run ^ ((run << 1) | std::uint64_t{in_run})) & window;
  std::size_t from = 0;
  for (; changes; changes &= changes - 1) {
    const std::size_t at = static_cast<std::size_t>(std::countr_zero(changes));
    _mm512_mask_storeu_epi8(out + o - from, Below(at) & ~Below(from), jis);
    o += at - from;
    std::memcpy(out + o, (run >> at & 1) ? kEnterTwoByte : kLeaveTwoByte, 3);
    o += 3;
    from = at;
  }
  _mm512_mask_storeu_epi8(out + o - from, window & ~Below(from), jis);
  return o + taken - from;
}

// A line 64 bytes at a time, each window whole: which bytes begin a pair is
// found for the window at once, every pair is converted in the same
// registers, and the window goes out in a masked store for each stretch
// between a run's start and end, the escape sequences written between them.
// A pair begins at a lead byte that is no pair's second byte: in a stretch of
// lead bytes, at every other one from its first. A window that holds
// anything else (a pair this step does not send as it is, a lead byte
// without its trail byte, a byte of 0x80 or above in neither, as a single
// half-width kana is) sends the whole line to the 8-pair conversion, which
// decides it by the plain rules. A window ends before a lead byte at its
// last place, so that no pair is split between two.
TAVORIN_AVX512 std::size_t ConvertLineAvx512(const unsigned char* in, std::size_t n, unsigned char* out,
                                             JisSubstitutions* s) {
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  std::size_t i = 0, o = 0;
  bool in_run = false;
  while (i < n) {
    const std::size_t left = n - i;
    std::uint64_t window = Below(left);
    const __m512i b = _mm512_maskz_loadu_epi8(window, in + i);
    if (_mm512_movepi8_mask(b) == 0 && !in_run) {  // ASCII alone
      _mm512_mask_storeu_epi8(out + o, window, b);
      const std::size_t taken = left < 64 ? left : 64;
      i += taken;
      o += taken;
      continue;
    }
    // Each byte's next byte, where the line has one.
    const __m512i next = _mm512_maskz_loadu_epi8(Below(left - 1), in + i + 1);
    // Lead bytes 81-9F and E0-FC: xor 20 folds them into A1-DC.
    const std::uint64_t lead_range =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(_mm512_xor_si512(b, Byte(0x20)), Byte(0xA1)), Byte(0x3C)) & window;
    // A pair begins at the first of each stretch of lead bytes and every
    // other one after it: the stretches that begin at an even place, found
    // by the carry their first bit starts (it clears the stretch), take the
    // even places, the rest the odd ones.
    const std::uint64_t firsts = lead_range & ~(lead_range << 1);
    const std::uint64_t even_stretches = lead_range & ~(lead_range + (firsts & kEven));
    std::uint64_t leads = (even_stretches & kEven) | (lead_range & ~even_stretches & ~kEven);
    if (leads >> 63) {
      if (left <= 64) return ConvertLineSse2(in, n, out, s);  // the line ends after a lead byte
      window &= ~(std::uint64_t{1} << 63);  // the pair would be split: the window ends before it
      leads &= window;
    }
    const std::uint64_t trails = leads << 1;
    const std::uint64_t high = _mm512_movepi8_mask(b) & window;
    // Every pair whole in the window, every byte of 0x80 or above in a pair.
    if ((trails & ~window) != 0 || (high & ~(leads | trails)) != 0) return ConvertLineSse2(in, n, out, s);
    std::uint64_t refused = 0;
    const __m512i jis = ConvertWindowPairs(b, next, leads, trails, refused);
    if (refused != 0) return ConvertLineSse2(in, n, out, s);
    const std::uint64_t run = leads | trails;
    const std::size_t taken = static_cast<std::size_t>(std::popcount(window));
    o = StoreWindow(jis, run, window, taken, in_run, out, o);
    in_run = (run >> (taken - 1)) & 1;
    i += taken;
  }
  if (in_run) {
    std::memcpy(out + o, kLeaveTwoByte, 3);
    o += 3;
  }
  return o;
}
#endif

LineConversion ConversionAt(SimdLevel level) {
#if TAVORIN_X86_SIMD
  // The 8-pair step at SSE2 and AVX2. A 16-pair step in AVX2 and AVX-512
  // (and this one compiled for them) took longer on the lines of a body,
  // whose runs of pairs are short: most of a line's time goes to where its
  // runs start and end, which AVX-512 takes a window at a time.
  if (level >= SimdLevel::kAvx512) return ConvertLineAvx512;
  if (level >= SimdLevel::kSse2) return ConvertLineSse2;
#else
  (void)level;
#endif
  return ConvertLineScalar;
}

[[gnu::always_inline]] inline std::size_t Convert(LineConversion convert, std::string_view line, char* out,
                                                  JisSubstitutions* substituted) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  std::size_t o = convert(reinterpret_cast<const unsigned char*>(line.data()), line.size(), bytes, substituted);
  if (MayEndOutsideOneByteMode(bytes, o) && EndsOutsideOneByteMode(std::string_view(out, o))) {
    std::memcpy(out + o, kLeaveTwoByte, 3);
    o += 3;
  }
  return o;
}

}  // namespace

bool EndsOutsideOneByteMode(std::string_view jis) {
  bool outside = false;
  for (std::size_t at = jis.find('\x1b'); at != std::string_view::npos; at = jis.find('\x1b', at + 1)) {
    if (at + 2 >= jis.size()) break;  // cut short: no designation
    if (jis[at + 1] == '(') outside = jis[at + 2] != 'B' && jis[at + 2] != 'J';
    else if (jis[at + 1] == '$' && jis[at + 2] > 0x20 && jis[at + 2] < 0x7F) outside = true;
  }
  return outside;
}

namespace {

#if TAVORIN_X86_SIMD
// Whether this processor takes the AVX-512 conversion, set when the program
// starts (a call before that, from another static initializer, takes the
// SSE2 one, which gives the same bytes). A test of it, not a call through a
// pointer: the conversion of a short header text is inlined whole.
const bool kWideConversion = BestSimdLevel() >= SimdLevel::kAvx512;
constexpr std::size_t kShortestWindowLine = 32;

// Whether three bytes in four of the line's first 32 (it has that many) are
// 0x80 or above: most of them in one run of pairs.
bool OpensWithLongRun(std::string_view line) {
  const auto* p = reinterpret_cast<const __m128i*>(line.data());
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(p))) |
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(p + 1))) << 16;
  unsigned x = high - ((high >> 1) & 0x55555555u);  // the bits set, without a call for them
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
  return x >= 24;
}
#endif

}  // namespace

// A line with ESC bytes of its own may end outside one-byte mode; then
// ESC ( J closes it.
std::size_t SjisToJis(std::string_view line, char* out, JisSubstitutions* substituted) {
#if TAVORIN_X86_SIMD
  // The windows pay where runs are short, as in a list's descriptions; a
  // short text (a header's words) is done before they would, and a line that
  // opens with a long run of pairs goes faster by the 8-pair step.
  if (kWideConversion && line.size() >= kShortestWindowLine && !OpensWithLongRun(line)) {
    return Convert(ConvertLineAvx512, line, out, substituted);
  }
  return Convert(ConvertLineSse2, line, out, substituted);
#else
  return Convert(ConvertLineScalar, line, out, substituted);
#endif
}

std::size_t SjisToJisAt(SimdLevel level, std::string_view line, char* out, JisSubstitutions* substituted) {
  return Convert(ConversionAt(level), line, out, substituted);
}

void AppendSjisToJis(std::string& out, std::string_view line, JisSubstitutions* substituted) {
  const std::size_t at = out.size();
  out.resize(at + SjisToJisBufferSize(line.size()));
  out.resize(at + SjisToJis(line, out.data() + at, substituted));
}

std::string SjisToJisText(std::string_view line, JisSubstitutions* substituted) {
  std::string out;
  AppendSjisToJis(out, line, substituted);
  return out;
}
