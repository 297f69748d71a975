#include "dos/clock.h"

#include <time.h>

namespace {
ClockSource g_source = nullptr;
}

void SetClockSource(ClockSource source) { g_source = source; }

ClockReading ReadJstClock() {
  if (g_source) return g_source();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t jst = now.tv_sec + 9 * 3600;
  tm fields{};
  gmtime_r(&jst, &fields);
  return ClockReading{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_wday,
                      fields.tm_hour,        fields.tm_min,     fields.tm_sec,
                      static_cast<int>(now.tv_nsec / 10000000)};
}
