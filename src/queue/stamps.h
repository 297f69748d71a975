// The time-stamped lines of a queued message: Date in Japan time (its zone
// written +0900, which every reader knows, where a zone name such as JST
// reads as an unknown zone), Received in universal time, and Message-Id. Each
// reads the clock afresh.
#pragma once

#include "base/short_text.h"
#include "dos/clock.h"

ShortText WeekdayName(int weekday);  // 0 = Sunday
ShortText MonthName(int month);      // 1-12
int DaysInMonth(int year, int month);

// Two-digit year: 1994 gives 94, 2005 gives 5 (written 05).
int TwoDigitYear(int year);

ShortText JstDateStamp();         // "Date: Mon, 5 Dec 94 08:07:06 +0900"
// "Injection-Date: Mon, 5 Dec 1994 08:07:06 +0900": the same moment with its
// year in four digits, as the header that records when an article entered
// the network is written.
ShortText InjectionDateStamp();
ShortText UtDateText();           // "4 Dec 94 23:07:06 UT"
// "Received: by <site> ; <UtDateText>"
ShortText ReceivedStamp(const ShortText& site);
// "Message-Id: <OPERATOR.94Dec0508070607.42@site>": the operator's name in
// capitals, the local time to the second and n (0-98), then `unique` (the
// queue number, which no other message of the site carries at the same time)
// after a ".".
ShortText MessageIdStamp(int n, const ShortText& unique, const ShortText& operator_name, const ShortText& site);
// The length of that line for an operator's name, a `unique` and a site of these lengths.
std::size_t MessageIdStampSize(std::size_t operator_size, std::size_t unique_size, std::size_t site_size);

// The same, from a given clock reading (the stamps above read the clock).
ShortText JstDateStampAt(const ClockReading& now);
ShortText InjectionDateStampAt(const ClockReading& now);
ShortText UtDateTextAt(const ClockReading& now);
