#include "base/simd_level.h"

#if TAVORIN_X86_SIMD && __has_include(<sys/platform/x86.h>)
// The C library's own record of the processor. Its header is C: it names
// C's _Bool, which g++ takes in C++ and clang++ does not.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace {

#if TAVORIN_X86_SIMD && __has_include(<sys/platform/x86.h>)
// What the processor offers and the operating system saves the wide
// registers of ("active"), as the C library found it when the process
// started: no cpuid instruction of our own (a virtual machine may trap each
// one, some microseconds apiece), and none of the compiler's check either,
// which asks the processor in a constructor at every start, -V included.
SimdLevel ProcessorLevel() {
  // The wide kernels also count bits and find the lowest set bit with one
  // instruction each (POPCNT, BMI1), which every processor with AVX2 has.
  const bool bits = CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1);
  if (!bits || !CPU_FEATURE_ACTIVE(AVX2)) return SimdLevel::kSse2;
  if (CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW)) return SimdLevel::kAvx512;
  return SimdLevel::kAvx2;
}
#elif TAVORIN_X86_SIMD
// What the processor offers, asked once (the cpuid instruction, through the
// compiler's own check, which also asks whether the operating system saves
// the wide registers).
SimdLevel ProcessorLevel() {
  __builtin_cpu_init();
  // The wide kernels also count bits and find the lowest set bit with one
  // instruction each (POPCNT, BMI1), which every processor with AVX2 has.
  const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (!bits || !__builtin_cpu_supports("avx2")) return SimdLevel::kSse2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SimdLevel::kAvx512;
  return SimdLevel::kAvx2;
}
#else
SimdLevel ProcessorLevel() { return SimdLevel::kScalar; }
#endif

}  // namespace

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar: return "scalar";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
    case SimdLevel::kAvx512: return "avx512";
  }
  return "scalar";
}

SimdLevel BestSimdLevel() {
  static const SimdLevel level = ProcessorLevel();
  return level;
}

std::vector<SimdLevel> AvailableSimdLevels() {
  std::vector<SimdLevel> levels;
  const SimdLevel offered = ProcessorLevel();
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (level <= offered) levels.push_back(level);
  }
  return levels;
}
