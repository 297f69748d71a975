/*
 * Steps a 32-bit state, seeded with the hundredths of a second since midnight, to give numbers
 * below 99, unless an installed source supplies them.
 */
#include "platform/random.h"

#include <cstdint>

#include "platform/clock.h"

namespace {
RandomSource g_source = nullptr;
std::uint32_t g_state = 1;
}  // namespace

void SetRandomSource(RandomSource source) { g_source = source; }

void SeedRandomFromClock() {
  ClockReading now = ReadJstClock();
  g_state = static_cast<std::uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                                       now.hundredths);
}

int NextRandomBelow99() {
  if (g_source) return g_source();
  g_state = g_state * 134775813u + 1u;  // the DOS run-time's linear congruential step
  // Scales by the high bits of the state: 134775814, the step after 1, gives 3.
  return static_cast<int>((static_cast<std::uint64_t>(g_state) * 99u) >> 32);
}
