#include "base/list_line.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/padded_load.h"

#if TAVORIN_X86_SIMD
#include <immintrin.h>
#endif

namespace {

// Bit i of each mask stands for byte i of the line's first 64 bytes.
// Bytes past those looked at (or past the line) are in no mask.
struct LineMasks {
  std::uint64_t blank = 0;    // space or tab
  std::uint64_t allowed = 0;  // a byte of a name a server creates: a-z 0-9 + - _ .
  std::uint64_t digit = 0, dot = 0;
};

// The masks of the n bytes at p, one byte at a time: the plain definition.
LineMasks MasksByBytes(const unsigned char* p, std::size_t n) {
  LineMasks m;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool lower = b >= 'a' && b <= 'z', digit = b >= '0' && b <= '9';
    if (b == ' ' || b == '\t') m.blank |= bit;
    if (lower || digit || b == '+' || b == '-' || b == '_' || b == '.') m.allowed |= bit;
    if (digit) m.digit |= bit;
    if (b == '.') m.dot |= bit;
  }
  return m;
}

#if TAVORIN_X86_SIMD
// Whether the masks reach the first byte after the first blank that is no
// blank: all a line is judged by.
bool PastGroupAndBlanks(const LineMasks& m, std::size_t looked) {
  if (m.blank == 0) return false;
  const std::uint64_t seen = looked >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << looked) - 1;
  const std::uint64_t after = seen & ~m.blank & ~((m.blank & -m.blank) - 1);
  return (after & ~(m.blank & -m.blank)) != 0;
}

std::uint64_t Bits(__m128i flags, std::size_t at) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(flags))) << at;
}

// The same 16 bytes at a time (bytes past the line are zero bytes, which are
// none of the classes), up to the block that holds the description's first
// byte.
LineMasks MasksSse2(const unsigned char* p, std::size_t n) {
  LineMasks m;
  for (std::size_t at = 0; at < n && !PastGroupAndBlanks(m, at); at += 16) {
    __m128i b;
    if (n - at >= 16) {
      b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    } else {
      const PaddedBlock block = LoadPadded16(p + at, n - at);
      b = _mm_set_epi64x(static_cast<long long>(block.high), static_cast<long long>(block.low));
    }
    auto in = [&b](unsigned char low, unsigned char span) {  // low <= byte <= low + span
      const __m128i off = _mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(low)));
      return _mm_cmpeq_epi8(_mm_min_epu8(off, _mm_set1_epi8(static_cast<char>(span))), off);
    };
    auto eq = [&b](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
    const __m128i digit = in('0', 9), dot = eq('.');
    // "+" 0x2B, "-" 0x2D and "." 0x2E: 0x2B..0x2E but the comma 0x2C.
    const __m128i marks = _mm_andnot_si128(eq(','), in('+', 3));
    m.blank |= Bits(_mm_or_si128(eq(' '), eq('\t')), at);
    m.allowed |= Bits(_mm_or_si128(_mm_or_si128(in('a', 25), digit), _mm_or_si128(marks, eq('_'))), at);
    m.digit |= Bits(digit, at);
    m.dot |= Bits(dot, at);
  }
  return m;
}

// The same 64 bytes at once, in one load that reads none past the line.
TAVORIN_AVX512 LineMasks MasksAvx512(const unsigned char* p, std::size_t n) {
  const __m512i b = _mm512_maskz_loadu_epi8(n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1, p);
  auto eq = [](__m512i v, char c) TAVORIN_AVX512 { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); };
  auto in = [](__m512i v, unsigned char low, unsigned char span) TAVORIN_AVX512 {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(low))),
                                  _mm512_set1_epi8(static_cast<char>(span)));
  };
  LineMasks m;
  m.digit = in(b, '0', 9);
  m.dot = eq(b, '.');
  m.blank = eq(b, ' ') | eq(b, '\t');
  m.allowed = in(b, 'a', 25) | m.digit | (in(b, '+', 3) & ~eq(b, ',')) | eq(b, '_');
  return m;
}
#endif

bool Is(const unsigned char* p, std::size_t n, const char* word) { return std::memcmp(p, word, n) == 0; }

// How many bits are set, without a branch (std::popcount is a call on an
// x86-64 without POPCNT).
unsigned BitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// The three bytes at p (the fourth, a dot or a blank, is the line's too) as a number.
std::uint32_t ThreeBytes(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return std::endian::native == std::endian::little ? w & 0xFFFFFF : w >> 8;
}
constexpr std::uint32_t ThreeBytesOf(const char (&word)[4]) {
  const std::uint32_t a = static_cast<unsigned char>(word[0]), b = static_cast<unsigned char>(word[1]),
                      c = static_cast<unsigned char>(word[2]);
  return std::endian::native == std::endian::little ? a | b << 8 | c << 16 : a << 16 | b << 8 | c;
}

std::size_t Judge(const unsigned char* p, std::size_t window, const LineMasks& m) {
  const std::uint64_t valid = window == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << window) - 1;
  const std::uint64_t blank = m.blank & valid;
  if (blank == 0) return 0;
  const unsigned g = static_cast<unsigned>(std::countr_zero(blank));
  if (g == 0) return 0;
  // The description: its first byte after the blanks.
  const std::uint64_t after = valid & ~blank & ~((std::uint64_t{2} << g) - 1);
  if (after == 0 || (m.digit >> std::countr_zero(after) & 1)) return 0;
  const std::uint64_t group = (std::uint64_t{1} << g) - 1;
  if ((m.allowed & group) != group) return 0;
  const std::uint64_t digits = m.digit & group;
  const std::uint64_t boundaries = (m.dot & group) | (std::uint64_t{1} << g);
  const std::uint64_t starts = (boundaries << 1) | 1;  // each component's first byte
  if (boundaries & starts) return 0;                   // an empty component
  // The carry of (digits that start a component) + (digits) runs through a
  // component of digits alone and lands on its boundary.
  if (((starts & digits) + digits) & ~digits & boundaries) return 0;
  if (BitCount(boundaries) > 10) return 0;
  // A component of three bytes that is "all" or "ctl".
  constexpr std::uint32_t kAll = ThreeBytesOf("all"), kCtl = ThreeBytesOf("ctl");
  for (std::uint64_t three = starts & (boundaries >> 3); three; three &= three - 1) {
    const std::uint32_t component = ThreeBytes(p + std::countr_zero(three));
    if (component == kAll || component == kCtl) return 0;
  }
  const unsigned first = static_cast<unsigned>(std::countr_zero(boundaries));
  const bool whole = first == g;
  switch (first) {
    case 2: if (Is(p, 2, "to")) return 0; break;
    case 4: if (whole && Is(p, 4, "junk")) return 0; break;
    case 6: if (whole && Is(p, 6, "poster")) return 0; break;
    case 7: if (Is(p, 7, "control") || Is(p, 7, "example")) return 0; break;
    default: break;
  }
  return g;
}

}  // namespace

namespace {

using Masks = LineMasks (*)(const unsigned char* p, std::size_t n);

Masks MasksAt(SimdLevel level) {
#if TAVORIN_X86_SIMD
  if (level >= SimdLevel::kAvx512) return MasksAvx512;
  if (level >= SimdLevel::kSse2) return MasksSse2;
#else
  (void)level;
#endif
  return MasksByBytes;
}

std::size_t LookAt(Masks masks, std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t window = line.size() < 64 ? line.size() : 64;
  if (window < 3) return 0;
  return Judge(p, window, masks(p, window));
}

// The first look chooses the level for all (BestSimdLevel).
LineMasks ChooseMasks(const unsigned char* p, std::size_t n);
std::atomic<Masks> chosen_masks{ChooseMasks};
LineMasks ChooseMasks(const unsigned char* p, std::size_t n) {
  const Masks best = MasksAt(BestSimdLevel());
  chosen_masks.store(best, std::memory_order_relaxed);
  return best(p, n);
}

}  // namespace

std::size_t PlainListLineGroupAt(SimdLevel level, std::string_view line) { return LookAt(MasksAt(level), line); }

std::size_t PlainListLineGroup(std::string_view line) {
  return LookAt(chosen_masks.load(std::memory_order_relaxed), line);
}
