#include "dos/clock.h"

#include <time.h>

namespace {
ClockSource g_source = nullptr;

// Floor division, for instants before 1970 as well.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

void SetClockSource(ClockSource source) { g_source = source; }

ClockReading JstReadingAt(std::int64_t utc_seconds, long nanoseconds) {
  const std::int64_t local = utc_seconds + 9 * 3600;
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t in_day = local - days * 86400;
  // Days since 1970-01-01 to a date: eras of 400 years (146097 days) counted
  // from 0000-03-01, so that the leap day ends each year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const int weekday = static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);  // 1970-01-01 was a Thursday
  return ClockReading{static_cast<int>(year),
                      month,
                      day,
                      weekday,
                      static_cast<int>(in_day / 3600),
                      static_cast<int>(in_day / 60 % 60),
                      static_cast<int>(in_day % 60),
                      static_cast<int>(nanoseconds / 10000000)};
}

ClockReading ReadJstClock() {
  if (g_source) return g_source();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return JstReadingAt(now.tv_sec, now.tv_nsec);
}
