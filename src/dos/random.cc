#include "dos/random.h"

#include <cstdint>

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {
RandomSource g_source = nullptr;
std::uint32_t g_state = 1;
}  // namespace

void SetRandomSource(RandomSource source) { g_source = source; }

// Seeded from the time of day to the nanosecond and mixed with the process
// number: runs started in the same hundredth of a second must not draw the
// same numbers, or their Message-Ids would collide and one article be dropped
// as a duplicate.
void SeedRandomFromClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_sec % 86400) * 1000000000u +
                       static_cast<std::uint64_t>(now.tv_nsec);
  seed ^= static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u;
  seed ^= seed >> 29;
  g_state = static_cast<std::uint32_t>(seed ^ (seed >> 32));
}

int NextRandomBelow99() {
  if (g_source) return g_source();
  g_state = g_state * 134775813u + 1u;  // a linear congruential step
  return static_cast<int>((static_cast<std::uint64_t>(g_state) * 99u) >> 32);
}

unsigned UnguessableNumber() {
  unsigned value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    value = static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 12);
  }
  return value;
}
