// Which of the wider kernels this build holds and this processor runs. The
// scans and the converter keep a plain C++ definition of every kernel and
// variants that take 16, 32 or 64 bytes at a time; each chooses its variant
// once, by BestSimdLevel(). A build with TAVORIN_NO_SIMD defined (the CMake
// option TAVORIN_SIMD=OFF) holds the plain definitions only, as a build for a
// processor other than x86-64 does.
#pragma once

#include <vector>

// 1 where the x86-64 kernels are compiled in: SSE2 (every x86-64) always,
// the wider ones behind target attributes, chosen at run time.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(TAVORIN_NO_SIMD) && (defined(__GNUC__) || defined(__clang__))
#define TAVORIN_X86_SIMD 1
#else
#define TAVORIN_X86_SIMD 0
#endif

// The instruction sets of the wide levels, as target attributes: a kernel of
// a level is compiled for what BestSimdLevel() checks the processor for, and
// no more.
#define TAVORIN_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#define TAVORIN_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,popcnt")))

enum class SimdLevel {
  kScalar,  // plain C++: every processor
  kSse2,    // 16 bytes at a time: every x86-64
  kAvx2,    // 32 bytes at a time
  kAvx512,  // 64 bytes at a time (AVX-512 F and BW)
};

// "scalar", "sse2", "avx2", "avx512".
const char* SimdLevelName(SimdLevel level);

// The widest level this build holds and this processor runs, asked once.
SimdLevel BestSimdLevel();

// Every level this build holds and this processor runs, the plain one first:
// the levels a kernel test runs each variant at.
std::vector<SimdLevel> AvailableSimdLevels();
