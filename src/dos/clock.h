// The local clock. The site runs on Japan Standard Time whatever the host's
// time zone: the system's UTC clock plus nine hours, no daylight saving.
#pragma once

struct ClockReading {
  int year;     // full year, e.g. 1994
  int month;    // 1-12
  int day;      // 1-31
  int weekday;  // 0 = Sunday
  int hour, minute, second;
  int hundredths;
};

ClockReading ReadJstClock();

// Tests pin the clock by installing another source; nullptr restores the system clock.
using ClockSource = ClockReading (*)();
void SetClockSource(ClockSource source);
