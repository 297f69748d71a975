/*
 * Formats clock readings into the header lines of a queued message. The functions ending in At
 * work purely on the reading they are given; their counterparts take one from ReadJstClock and
 * pass it on. Readings are in Japan time, and universal time is derived by going back nine hours,
 * with the calendar functions handling the change of day, month or year. Since each stamp reads
 * the clock itself, two made in a row may differ by a second.
 */
#include "queue/stamps.h"

#include <cstdint>

#include "base/text_helpers.h"

namespace {

// `value` must lie between 0 and 65535, as the cast wraps anything else: -1 would become 65535.
ShortText Two(int value) { return ZeroPadded(static_cast<std::uint16_t>(value), 2); }

ShortText Number(int value) { return NumberText(static_cast<std::uint16_t>(value)); }

ShortText TimeOfDay(int hour, int minute, int second) {
  return Two(hour) + ":" + Two(minute) + ":" + Two(second);
}

}  // namespace

ShortText WeekdayName(int weekday) {
  static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // A weekday out of range gives empty text and does not index past the table.
  return weekday >= 0 && weekday <= 6 ? ShortText::Truncating(kNames[weekday]) : ShortText();
}

ShortText MonthName(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? ShortText::Truncating(kNames[month - 1]) : ShortText();
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11:
      return 30;
    case 2: {
      // Century years are leap years only when divisible by 400: 2000 has 29 days in February,
      // 1900 and 2100 have 28.
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    default:
      return 31;
  }
}

// Years before 2000 count from 1900, later ones from 2000; a stamp writes the
// last two digits (Two), so 2105 is written 05.
int TwoDigitYear(int year) { return year <= 1999 ? year - 1900 : year - 2000; }

ShortText JstDateStampAt(const ClockReading& now) {
  return ShortText("Date: ") + WeekdayName(now.weekday) + ", " + Number(now.day) + " " +
         MonthName(now.month) + " " + Two(TwoDigitYear(now.year)) + " " +
         TimeOfDay(now.hour, now.minute, now.second) + " +0900";
}

ShortText InjectionDateStampAt(const ClockReading& now) {
  return ShortText("Injection-Date: ") + WeekdayName(now.weekday) + ", " + Number(now.day) + " " +
         MonthName(now.month) + " " + Number(now.year) + " " + TimeOfDay(now.hour, now.minute, now.second) +
         " +0900";
}

ShortText UtDateTextAt(const ClockReading& now) {
  int year = now.year, month = now.month, day = now.day, hour = now.hour;
  if (hour >= 9) {
    hour -= 9;
  } else {
    // Nine hours back across midnight is 24 - 9 = 15 hours forward on the day before: 08:07
    // becomes 23:07.
    hour += 15;
    if (day > 1) {
      --day;
    } else {
      if (month == 1) {
        --year;
        month = 12;
      } else {
        --month;
      }
      // Needs the month and year already stepped back: 1 March 1996 03:00 becomes month 2 of 1996,
      // so day 29, at 18:00.
      day = DaysInMonth(year, month);
    }
  }
  return Number(day) + " " + MonthName(month) + " " + Two(TwoDigitYear(year)) + " " +
         TimeOfDay(hour, now.minute, now.second) + " UT";
}

ShortText JstDateStamp() { return JstDateStampAt(ReadJstClock()); }

ShortText InjectionDateStamp() { return InjectionDateStampAt(ReadJstClock()); }

ShortText UtDateText() { return UtDateTextAt(ReadJstClock()); }

ShortText ReceivedStamp(const ShortText& site) { return ShortText("Received: by ") + site + " ; " + UtDateText(); }

namespace {

constexpr char kMessageIdOpen[] = "Message-Id: <";
// YYMonDDhhmmssnn
constexpr std::size_t kMessageIdStampWidth = 2 + 3 + 2 + 2 + 2 + 2 + 2;

}  // namespace

ShortText MessageIdStamp(int n, const ShortText& unique, const ShortText& operator_name, const ShortText& site) {
  // One reading serves all the fields, so date and time cannot come from either side of midnight.
  ClockReading now = ReadJstClock();
  return ShortText(kMessageIdOpen) + UpperAscii(operator_name) + "." +
         Two(TwoDigitYear(now.year)) + MonthName(now.month) + Two(now.day) + Two(now.hour) +
         Two(now.minute) + Two(now.second) + Two(n) + "." + unique + "@" + site + ">";
}

std::size_t MessageIdStampSize(std::size_t operator_size, std::size_t unique_size, std::size_t site_size) {
  // sizeof counts the closing NUL, hence the - 1; the four single ones are the two ".", the "@"
  // and the ">". Lengths 5, 8 and 15 give 13+5+1+15+1+8+1+15+1 = 60. Any change to
  // MessageIdStamp's layout must be made here too.
  return sizeof kMessageIdOpen - 1 + operator_size + 1 + kMessageIdStampWidth + 1 + unique_size + 1 + site_size + 1;
}
