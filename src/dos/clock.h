// The local clock. The site runs on Japan Standard Time whatever the host's
// time zone: the system's UTC clock plus nine hours, no daylight saving.
#pragma once

#include <cstdint>

struct ClockReading {
  int year;     // full year, e.g. 1994
  int month;    // 1-12
  int day;      // 1-31
  int weekday;  // 0 = Sunday
  int hour, minute, second;
  int hundredths;
};

ClockReading ReadJstClock();

// The reading at `utc_seconds` after 1970-01-01 00:00:00 UTC (and
// `nanoseconds`), in the proleptic Gregorian calendar. Worked out here: the
// C library's conversion reads the host's time zone file first, which the
// site's fixed offset never needs.
ClockReading JstReadingAt(std::int64_t utc_seconds, long nanoseconds);

// Tests pin the clock by installing another source; nullptr restores the system clock.
using ClockSource = ClockReading (*)();
void SetClockSource(ClockSource source);
