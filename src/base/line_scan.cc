#include "base/line_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Bit i set when byte i of the 16 at p is 0x80 or above.
inline unsigned HighByteMask16(const char* p) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Bit i set when byte i of the 16 at p is CR, LF or Ctrl-Z.
inline unsigned LineEndMask16(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8(kCtrlZ)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// The same for the 64 bytes at p: most lines end within one such block, so
// the loops below are left at their first turn and their branch is predictable.
inline std::uint64_t LineEndMask64(const char* p) {
  return std::uint64_t{LineEndMask16(p)} | std::uint64_t{LineEndMask16(p + 16)} << 16 |
         std::uint64_t{LineEndMask16(p + 32)} << 32 | std::uint64_t{LineEndMask16(p + 48)} << 48;
}

// Bit i set when byte i of the 64 at p equals c.
inline std::uint64_t ByteMask64(const char* p, char c) {
  const __m128i want = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))} << (16 * k);
  }
  return mask;
}
#endif

// The bits set in x. Most blocks hold one or two line ends, and the plain
// x86-64 instruction set has no population count instruction to call on.
inline int BitCount(std::uint64_t x) {
  int n = 0;
  for (; x; x &= x - 1) ++n;
  return n;
}

}  // namespace

const char* FindHighByteScalar(const char* p, const char* stop) {
  while (p < stop && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

const char* FindHighByte(const char* p, const char* stop) {
#if defined(__SSE2__)
  if (stop - p >= 16) {
    for (; stop - p >= 16; p += 16) {
      if (unsigned mask = HighByteMask16(p)) return p + std::countr_zero(mask);
    }
    // The last 16 bytes, overlapping those already looked at, which are all below 0x80.
    if (p == stop) return stop;
    unsigned mask = HighByteMask16(stop - 16);
    return mask ? stop - 16 + std::countr_zero(mask) : stop;
  }
#endif
  return FindHighByteScalar(p, stop);
}

const char* FindLineEndScalar(const char* p, const char* stop) {
  while (p < stop && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
  return p;
}

const char* FindLineEnd(const char* p, const char* stop) {
#if defined(__SSE2__)
  for (; stop - p >= 64; p += 64) {
    if (std::uint64_t mask = LineEndMask64(p)) return p + std::countr_zero(mask);
  }
  for (; stop - p >= 16; p += 16) {
    if (unsigned mask = LineEndMask16(p)) return p + std::countr_zero(mask);
  }
#endif
  return FindLineEndScalar(p, stop);
}

const char* CopyBlocksToLineEnd(const char* q, const char* stop, char* out, std::size_t& kept,
                                std::size_t capacity, bool& found) {
  found = false;
#if defined(__SSE2__)
  for (; stop - q >= 64 && kept + 64 <= capacity; q += 64, kept += 64) {
    std::memcpy(out + kept, q, 64);
    if (std::uint64_t mask = LineEndMask64(q)) {
      unsigned k = static_cast<unsigned>(std::countr_zero(mask));
      kept += k;
      found = true;
      return q + k;
    }
  }
  for (; stop - q >= 16 && kept + 16 <= capacity; q += 16, kept += 16) {
    std::memcpy(out + kept, q, 16);
    if (unsigned mask = LineEndMask16(q)) {
      unsigned k = static_cast<unsigned>(std::countr_zero(mask));
      kept += k;
      found = true;
      return q + k;
    }
  }
#else
  (void)stop, (void)out, (void)kept, (void)capacity;
#endif
  return q;
}

const char* CountLineEndsScalar(const char* p, const char* stop, LineCount& count) {
  for (; p < stop; ++p) {
    char c = *p;
    if (c == kCtrlZ) return p;
    if (c == '\n' && count.after_cr) {
      count.after_cr = false;
    } else if (c == '\r' || c == '\n') {
      ++count.lines;
      count.open_line = false;
      count.after_cr = c == '\r';
    } else {
      count.open_line = true;
      count.after_cr = false;
    }
  }
  return stop;
}

const char* CountLineEnds(const char* p, const char* stop, LineCount& count) {
#if defined(__SSE2__)
  // 64 bytes at a time: every CR ends a line, and every LF that does not
  // follow a CR; the bytes up to the first Ctrl-Z count.
  for (; stop - p >= 64; p += 64) {
    std::uint64_t cr = ByteMask64(p, '\r');
    std::uint64_t lf = ByteMask64(p, '\n');
    std::uint64_t ctrl_z = ByteMask64(p, kCtrlZ);
    std::uint64_t valid = ctrl_z ? (ctrl_z & (~ctrl_z + 1)) - 1 : ~std::uint64_t{0};
    std::uint64_t ends = (cr | (lf & ~((cr << 1) | std::uint64_t{count.after_cr}))) & valid;
    std::uint64_t text = ~(cr | lf) & valid;
    count.lines += BitCount(ends);
    if (ends) {
      int last = 63 - std::countl_zero(ends);
      count.open_line = last < 63 && (text >> last >> 1) != 0;
    } else if (text) {
      count.open_line = true;
    }
    if (ctrl_z) {
      int z = std::countr_zero(ctrl_z);
      if (z > 0) count.after_cr = (cr >> (z - 1) & 1) != 0;  // the byte before the Ctrl-Z
      return p + z;
    }
    count.after_cr = (cr >> 63) != 0;
  }
#endif
  return CountLineEndsScalar(p, stop, count);
}
