#include "base/control_bytes.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Bit i set when byte i of the 16 at p is a stray control byte.
inline unsigned StrayControlMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Below 0x20: the unsigned maximum with 0x1F is 0x1F.
  const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i allowed = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A))));
  const __m128i hit = _mm_or_si128(_mm_andnot_si128(allowed, low), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

}  // namespace

const char* FindStrayControlScalar(const char* p, const char* stop) {
  while (p < stop && !IsStrayControl(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* FindStrayControl(const char* p, const char* stop) {
#if defined(__SSE2__)
  if (stop - p >= 16) {
    for (; stop - p >= 64; p += 64) {
      // Four blocks, one branch: a body seldom holds one.
      const unsigned any = StrayControlMask16(p) | StrayControlMask16(p + 16) | StrayControlMask16(p + 32) |
                           StrayControlMask16(p + 48);
      if (any) break;
    }
    for (; stop - p >= 16; p += 16) {
      if (unsigned mask = StrayControlMask16(p)) return p + std::countr_zero(mask);
    }
    // The last bytes, overlapping those already looked at, which hold none.
    if (p == stop) return stop;
    const unsigned mask = StrayControlMask16(stop - 16);
    return mask ? stop - 16 + std::countr_zero(mask) : stop;
  }
#endif
  return FindStrayControlScalar(p, stop);
}
