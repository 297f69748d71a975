#include "base/simd_level.h"

#include <gtest/gtest.h>

#include <cstdio>

// The kernel tests run every variant at each of these levels; this line in
// the test log says which ran on this machine.
TEST(SimdLevel, TheKernelTestsRunEveryLevelUpToTheBest) {
  const std::vector<SimdLevel> levels = AvailableSimdLevels();
  std::string names;
  for (SimdLevel level : levels) names += std::string(names.empty() ? "" : " ") + SimdLevelName(level);
  std::printf("kernel levels run here: %s (best %s)\n", names.c_str(), SimdLevelName(BestSimdLevel()));
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), SimdLevel::kScalar);
  EXPECT_EQ(levels.back(), BestSimdLevel());
#if TAVORIN_X86_SIMD
  EXPECT_GE(BestSimdLevel(), SimdLevel::kSse2);  // every x86-64 has SSE2
#else
  EXPECT_EQ(BestSimdLevel(), SimdLevel::kScalar);
#endif
}
