#include "base/line_scan.h"

#include <bit>
#include <cstring>

#if TAVORIN_X86_SIMD
#include <immintrin.h>
#endif


namespace {

// The bits set in x. Most blocks hold one or two line ends, and the plain
// x86-64 instruction set has no population count instruction to call on.
inline int BitCount(std::uint64_t x) {
  int n = 0;
  for (; x; x &= x - 1) ++n;
  return n;
}

// The line count of one block of 64 bytes (or fewer: `valid` has a bit for
// each byte there is) from its masks of CR, LF and Ctrl-Z. Returns how many
// bytes count: all of them, or those before the first Ctrl-Z (`stopped` set).
// With kPopcnt, for a kernel whose processor counts bits in one instruction.
template <bool kPopcnt>
[[gnu::always_inline]] inline unsigned CountBlock(std::uint64_t cr, std::uint64_t lf, std::uint64_t ctrl_z, std::uint64_t valid,
                           unsigned size, LineCount& count, bool& stopped) {
  ctrl_z &= valid;
  if (ctrl_z) valid &= (ctrl_z & (~ctrl_z + 1)) - 1;
  const std::uint64_t ends = (cr | (lf & ~((cr << 1) | std::uint64_t{count.after_cr}))) & valid;
  const std::uint64_t text = ~(cr | lf) & valid;
  count.lines += kPopcnt ? std::popcount(ends) : BitCount(ends);
  if (ends) {
    const int last = 63 - std::countl_zero(ends);
    count.open_line = last < 63 && (text >> last >> 1) != 0;
  } else if (text) {
    count.open_line = true;
  }
  stopped = ctrl_z != 0;
  const unsigned used = stopped ? static_cast<unsigned>(std::countr_zero(ctrl_z)) : size;
  if (used > 0) count.after_cr = (cr >> (used - 1) & 1) != 0;  // the last byte counted
  return used;
}

// --- the definitions ----------------------------------------------------------

const char* CopyNoBlocks(const char* q, const char*, char*, std::size_t&, std::size_t, bool& found) {
  found = false;
  return q;
}

#if TAVORIN_X86_SIMD
// --- SSE2: 16 bytes at a time -------------------------------------------------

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

// Bit i set when byte i of the 16 at p is below 0x20 but the tab, or DEL:
// CR, LF and Ctrl-Z among them.
inline unsigned ControlMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i hit = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), low),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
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

const char* FindHighByteSse2(const char* p, const char* stop) {
  if (stop - p >= 16) {
    for (; stop - p >= 16; p += 16) {
      if (unsigned mask = HighByteMask16(p)) return p + std::countr_zero(mask);
    }
    // The last 16 bytes, overlapping those already looked at, which are all below 0x80.
    if (p == stop) return stop;
    unsigned mask = HighByteMask16(stop - 16);
    return mask ? stop - 16 + std::countr_zero(mask) : stop;
  }
  return FindHighByteScalar(p, stop);
}

const char* FindLineEndSse2(const char* p, const char* stop) {
  for (; stop - p >= 64; p += 64) {
    if (std::uint64_t mask = LineEndMask64(p)) return p + std::countr_zero(mask);
  }
  for (; stop - p >= 16; p += 16) {
    if (unsigned mask = LineEndMask16(p)) return p + std::countr_zero(mask);
  }
  return FindLineEndScalar(p, stop);
}

const char* FindLineEndOrControlSse2(const char* p, const char* stop) {
  for (; stop - p >= 16; p += 16) {
    if (unsigned mask = ControlMask16(p)) return p + std::countr_zero(mask);
  }
  return FindLineEndOrControlScalar(p, stop);
}

const char* CopyBlocksSse2(const char* q, const char* stop, char* out, std::size_t& kept, std::size_t capacity,
                           bool& found) {
  found = false;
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
  return q;
}

// 64 bytes at a time: every CR ends a line, and every LF that does not
// follow a CR; the bytes up to the first Ctrl-Z count.
const char* CountLineEndsSse2(const char* p, const char* stop, LineCount& count) {
  for (; stop - p >= 64; p += 64) {
    bool stopped = false;
    const unsigned used = CountBlock<false>(ByteMask64(p, '\r'), ByteMask64(p, '\n'), ByteMask64(p, kCtrlZ),
                                               ~std::uint64_t{0}, 64, count, stopped);
    if (stopped) return p + used;
  }
  return CountLineEndsScalar(p, stop, count);
}

// --- AVX2: 32 bytes at a time -------------------------------------------------

TAVORIN_AVX2 inline std::uint64_t ByteMask32(__m256i v, char c) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

TAVORIN_AVX2 inline std::uint64_t LineEndMask32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kCtrlZ)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

TAVORIN_AVX2 inline std::uint64_t LineEndMask64Avx2(const char* p) {
  return LineEndMask32(p) | LineEndMask32(p + 32) << 32;
}

TAVORIN_AVX2 const char* FindHighByteAvx2(const char* p, const char* stop) {
  if (stop - p >= 32) {
    for (; stop - p >= 32; p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      if (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(v))) return p + std::countr_zero(mask);
    }
    if (p == stop) return stop;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stop - 32));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(v));
    return mask ? stop - 32 + std::countr_zero(mask) : stop;
  }
  return FindHighByteSse2(p, stop);
}

TAVORIN_AVX2 const char* FindLineEndAvx2(const char* p, const char* stop) {
  for (; stop - p >= 64; p += 64) {
    if (std::uint64_t mask = LineEndMask64Avx2(p)) return p + std::countr_zero(mask);
  }
  for (; stop - p >= 32; p += 32) {
    if (std::uint64_t mask = LineEndMask32(p)) return p + std::countr_zero(mask);
  }
  return FindLineEndSse2(p, stop);
}

TAVORIN_AVX2 const char* FindLineEndOrControlAvx2(const char* p, const char* stop) {
  for (; stop - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    const __m256i hit = _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')), low),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    if (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit))) return p + std::countr_zero(mask);
  }
  return FindLineEndOrControlSse2(p, stop);
}

TAVORIN_AVX2 const char* CopyBlocksAvx2(const char* q, const char* stop, char* out, std::size_t& kept,
                                        std::size_t capacity, bool& found) {
  found = false;
  for (; stop - q >= 64 && kept + 64 <= capacity; q += 64, kept += 64) {
    std::memcpy(out + kept, q, 64);
    if (std::uint64_t mask = LineEndMask64Avx2(q)) {
      unsigned k = static_cast<unsigned>(std::countr_zero(mask));
      kept += k;
      found = true;
      return q + k;
    }
  }
  for (; stop - q >= 32 && kept + 32 <= capacity; q += 32, kept += 32) {
    std::memcpy(out + kept, q, 32);
    if (std::uint64_t mask = LineEndMask32(q)) {
      unsigned k = static_cast<unsigned>(std::countr_zero(mask));
      kept += k;
      found = true;
      return q + k;
    }
  }
  return CopyBlocksSse2(q, stop, out, kept, capacity, found);
}

TAVORIN_AVX2 const char* CountLineEndsAvx2(const char* p, const char* stop, LineCount& count) {
  for (; stop - p >= 64; p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    bool stopped = false;
    const unsigned used = CountBlock<true>(ByteMask32(a, '\r') | ByteMask32(b, '\r') << 32,
                                               ByteMask32(a, '\n') | ByteMask32(b, '\n') << 32,
                                               ByteMask32(a, kCtrlZ) | ByteMask32(b, kCtrlZ) << 32,
                                               ~std::uint64_t{0}, 64, count, stopped);
    if (stopped) return p + used;
  }
  return CountLineEndsScalar(p, stop, count);
}

// --- AVX-512: 64 bytes at a time ----------------------------------------------
// Whole blocks only: what is left, fewer than 64 bytes, goes to the AVX2 form.
// (A masked load of the last bytes, which reads nothing past them, took
// longer on the processors measured than the AVX2 steps, even for a whole
// block.)

TAVORIN_AVX512 inline std::uint64_t LineEndMask64Avx512(__m512i v) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCtrlZ));
}

TAVORIN_AVX512 const char* FindHighByteAvx512(const char* p, const char* stop) {
  for (; stop - p >= 64; p += 64) {
    const std::uint64_t high = _mm512_movepi8_mask(_mm512_loadu_si512(p));
    if (high) return p + std::countr_zero(high);
  }
  return FindHighByteAvx2(p, stop);
}

TAVORIN_AVX512 const char* FindLineEndAvx512(const char* p, const char* stop) {
  for (; stop - p >= 64; p += 64) {
    const std::uint64_t hit = LineEndMask64Avx512(_mm512_loadu_si512(p));
    if (hit) return p + std::countr_zero(hit);
  }
  return FindLineEndAvx2(p, stop);
}

TAVORIN_AVX512 const char* FindLineEndOrControlAvx512(const char* p, const char* stop) {
  for (; stop - p >= 64; p += 64) {
    const __m512i v = _mm512_loadu_si512(p);
    const std::uint64_t hit = (_mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x20)) &
                               ~_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'))) |
                              _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x7F));
    if (hit) return p + std::countr_zero(hit);
  }
  return FindLineEndOrControlAvx2(p, stop);
}

TAVORIN_AVX512 const char* CopyBlocksAvx512(const char* q, const char* stop, char* out, std::size_t& kept,
                                            std::size_t capacity, bool& found) {
  found = false;
  for (; stop - q >= 64 && kept + 64 <= capacity; q += 64, kept += 64) {
    const __m512i v = _mm512_loadu_si512(q);
    _mm512_storeu_si512(out + kept, v);
    if (std::uint64_t mask = LineEndMask64Avx512(v)) {
      unsigned k = static_cast<unsigned>(std::countr_zero(mask));
      kept += k;
      found = true;
      return q + k;
    }
  }
  return CopyBlocksAvx2(q, stop, out, kept, capacity, found);
}

TAVORIN_AVX512 const char* CountLineEndsAvx512(const char* p, const char* stop, LineCount& count) {
  for (; stop - p >= 64; p += 64) {
    const __m512i v = _mm512_loadu_si512(p);
    bool stopped = false;
    const unsigned used = CountBlock<true>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')),
                                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')),
                                           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCtrlZ)), ~std::uint64_t{0}, 64,
                                           count, stopped);
    if (stopped) return p + used;
  }
  return CountLineEndsScalar(p, stop, count);
}
#endif

constexpr LineScanKernels kScalarKernels = {FindLineEndScalar, FindHighByteScalar, CopyNoBlocks,
                                            CountLineEndsScalar, FindLineEndOrControlScalar};

// The first call of any plain name chooses the level for all.
const LineScanKernels& Choose() {
  const LineScanKernels& kernels = LineScanKernelsAt(BestSimdLevel());
  line_scan_internal::chosen.store(&kernels, std::memory_order_relaxed);
  return kernels;
}
const char* FindLineEndFirst(const char* p, const char* stop) { return Choose().find_line_end(p, stop); }
const char* FindHighByteFirst(const char* p, const char* stop) { return Choose().find_high_byte(p, stop); }
const char* CopyBlocksFirst(const char* q, const char* stop, char* out, std::size_t& kept, std::size_t capacity,
                            bool& found) {
  return Choose().copy_blocks_to_line_end(q, stop, out, kept, capacity, found);
}
const char* CountLineEndsFirst(const char* p, const char* stop, LineCount& count) {
  return Choose().count_line_ends(p, stop, count);
}
const char* FindLineEndOrControlFirst(const char* p, const char* stop) {
  return Choose().find_line_end_or_control(p, stop);
}
constexpr LineScanKernels kChoosing = {FindLineEndFirst, FindHighByteFirst, CopyBlocksFirst, CountLineEndsFirst,
                                       FindLineEndOrControlFirst};

}  // namespace

// Set before any code runs (a constant), so a call from a static
// initializer finds it too.
std::atomic<const LineScanKernels*> line_scan_internal::chosen{&kChoosing};

const LineScanKernels& LineScanKernelsAt(SimdLevel level) {
#if TAVORIN_X86_SIMD
  static constexpr LineScanKernels kSse2 = {FindLineEndSse2, FindHighByteSse2, CopyBlocksSse2, CountLineEndsSse2,
                                            FindLineEndOrControlSse2};
  static constexpr LineScanKernels kAvx2 = {FindLineEndAvx2, FindHighByteAvx2, CopyBlocksAvx2, CountLineEndsAvx2,
                                            FindLineEndOrControlAvx2};
  static constexpr LineScanKernels kAvx512 = {FindLineEndAvx512, FindHighByteAvx512, CopyBlocksAvx512,
                                              CountLineEndsAvx512, FindLineEndOrControlAvx512};
  switch (level) {
    case SimdLevel::kScalar: return kScalarKernels;
    case SimdLevel::kSse2: return kSse2;
    case SimdLevel::kAvx2: return kAvx2;
    case SimdLevel::kAvx512: return kAvx512;
  }
#else
  (void)level;
#endif
  return kScalarKernels;
}

const char* FindHighByteScalar(const char* p, const char* stop) {
  while (p < stop && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

const char* FindLineEndScalar(const char* p, const char* stop) {
  while (p < stop && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
  return p;
}

const char* FindLineEndOrControlScalar(const char* p, const char* stop) {
  while (p < stop && !((static_cast<unsigned char>(*p) < 0x20 && *p != '\t') || *p == 0x7F)) ++p;
  return p;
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
