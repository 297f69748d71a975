/*
 * Compares the stamps with exact texts under a clock that stands still. SetUp installs FixedClock
 * as the clock source, and it returns whatever g_now holds, so a test assigns g_now and the next
 * stamp shows that moment. The functions ending in At are given a reading directly and do not
 * depend on g_now.
 */
#include "queue/stamps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/tool_runner.h"

namespace {

// FixedClock takes no arguments, so its reading lives here. SetUp sets it anew, so a moment chosen
// by one test does not reach the next.
ClockReading g_now;
ClockReading FixedClock() { return g_now; }

// The weekday comes after the day and is not worked out from the date: the caller must give the
// right one (0 is Sunday), since the Date stamps print it as it is.
ClockReading At(int year, int month, int day, int weekday, int hour, int minute, int second) {
  return ClockReading{year, month, day, weekday, hour, minute, second, 0};
}

class StampsTest : public InProcessSiteTest {
 protected:
  void SetUp() override {
    InProcessSiteTest::SetUp();
    g_now = At(1994, 12, 5, 1, 8, 7, 6);
    SetClockSource(FixedClock);
  }
};

}  // namespace

TEST_F(StampsTest, EachStampFromOneJapanTimeReading) {
  EXPECT_EQ(JstDateStamp(), ShortText("Date: Mon, 5 Dec 94 08:07:06 +0900"));
  // 08:07:06 is before nine, so the universal date is the day before, 4 December.
  EXPECT_EQ(UtDateText(), ShortText("4 Dec 94 23:07:06 UT"));
  EXPECT_EQ(ReceivedStamp("gw.site.example"), ShortText("Received: by gw.site.example ; 4 Dec 94 23:07:06 UT"));
  EXPECT_EQ(MessageIdStamp(7, "42", "guest", "gw.site.example"), ShortText("Message-Id: <GUEST.94Dec0508070607.42@gw.site.example>"));
}

TEST_F(StampsTest, UniversalTimeRollsBackAcrossDaysMonthsAndYears) {
  // The first two cases sit on either side of 09:00, where the date stops rolling back. The March
  // cases cover February in leap and common years, 2000 among them; those of May and August step
  // back into months of 30 and 31 days. The weekday plays no part in this text.
  struct Case { ClockReading local; const char* expected; };
  for (const Case& c : {
           Case{At(2000, 1, 1, 6, 8, 59, 59), "31 Dec 99 23:59:59 UT"},
           Case{At(2000, 1, 1, 6, 9, 0, 0), "1 Jan 00 00:00:00 UT"},
           Case{At(2000, 1, 1, 6, 0, 0, 0), "31 Dec 99 15:00:00 UT"},
           Case{At(1996, 3, 1, 5, 3, 0, 0), "29 Feb 96 18:00:00 UT"},
           Case{At(2000, 3, 1, 3, 3, 0, 0), "29 Feb 00 18:00:00 UT"},
           Case{At(2096, 3, 1, 4, 3, 0, 0), "29 Feb 96 18:00:00 UT"},
           Case{At(1995, 3, 1, 3, 3, 0, 0), "28 Feb 95 18:00:00 UT"},
           Case{At(1995, 5, 1, 1, 5, 0, 0), "30 Apr 95 20:00:00 UT"},
           Case{At(1995, 8, 1, 2, 5, 0, 0), "31 Jul 95 20:00:00 UT"},
           Case{At(2009, 1, 5, 1, 12, 3, 4), "5 Jan 09 03:03:04 UT"},
       }) {
    EXPECT_EQ(UtDateTextAt(c.local), ShortText::Truncating(c.expected)) << c.expected;
  }
}

TEST_F(StampsTest, CalendarRules) {
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1996, 2), 29);
  EXPECT_EQ(DaysInMonth(1995, 2), 28);
  EXPECT_EQ(DaysInMonth(1995, 4), 30);
  EXPECT_EQ(DaysInMonth(1995, 7), 31);
  EXPECT_EQ(DaysInMonth(1995, 8), 31);
  EXPECT_EQ(DaysInMonth(1995, 12), 31);
  EXPECT_EQ(WeekdayName(0), ShortText("Sun"));
  EXPECT_EQ(WeekdayName(6), ShortText("Sat"));
  EXPECT_EQ(MonthName(1), ShortText("Jan"));
  EXPECT_EQ(MonthName(12), ShortText("Dec"));
  // The pairs 1999/2000 and 99/0 mark where the count starts again; the zero is padded to "00"
  // only when a stamp is written.
  EXPECT_EQ(TwoDigitYear(1980), 80);
  EXPECT_EQ(TwoDigitYear(1999), 99);
  EXPECT_EQ(TwoDigitYear(2000), 0);
  EXPECT_EQ(TwoDigitYear(2005), 5);
}

TEST_F(StampsTest, TwoDigitYearsAndPaddedDaysInAllThreeStamps) {
  g_now = At(2009, 1, 5, 1, 10, 0, 0);
  EXPECT_EQ(JstDateStamp(), ShortText("Date: Mon, 5 Jan 09 10:00:00 +0900"));
  EXPECT_EQ(ReceivedStamp("gw.site.example"), ShortText("Received: by gw.site.example ; 5 Jan 09 01:00:00 UT"));
  // The day is padded here ("Jan05") but not in the Date line ("5 Jan"), which keeps the
  // Message-Id's time part at a fixed width.
  EXPECT_EQ(MessageIdStamp(0, "1", "guest", "gw.site.example"), ShortText("Message-Id: <GUEST.09Jan0510000000.1@gw.site.example>"));
  g_now = At(2000, 2, 29, 2, 23, 59, 59);
  EXPECT_EQ(JstDateStamp(), ShortText("Date: Tue, 29 Feb 00 23:59:59 +0900"));
  // The digits after "Feb" are day 29, time 23:59:59 and n 98, run together.
  EXPECT_EQ(MessageIdStamp(98, "99999999", "guest", "gw.site.example"), ShortText("Message-Id: <GUEST.00Feb2923595998.99999999@gw.site.example>"));
  // The size the command line's checks count on is the stamp's own.
  EXPECT_EQ(MessageIdStampSize(5, 8, 15), MessageIdStamp(98, "99999999", "guest", "gw.site.example").size());
  // An empty operator name and one-character parts leave almost nothing but the fixed text:
  // 13+0+1+15+1+1+1+1+1 = 34.
  EXPECT_EQ(MessageIdStampSize(0, 1, 1), MessageIdStamp(0, "1", "", "s").size());
  // The injection date writes its year whole.
  EXPECT_EQ(InjectionDateStamp(), ShortText("Injection-Date: Tue, 29 Feb 2000 23:59:59 +0900"));
  // Back to a one-digit day, which the injection date leaves unpadded as well.
  g_now = At(2009, 1, 5, 1, 10, 0, 0);
  EXPECT_EQ(InjectionDateStamp(), ShortText("Injection-Date: Mon, 5 Jan 2009 10:00:00 +0900"));
  // Uses its own reading although g_now still holds 2009.
  EXPECT_EQ(InjectionDateStampAt(At(1994, 12, 5, 1, 8, 7, 6)), ShortText("Injection-Date: Mon, 5 Dec 1994 08:07:06 +0900"));
}

TEST_F(StampsTest, ALaterCenturyKeepsTheLastTwoDigitsOfItsYear) {
  // 2105 - 2000 is 105, of which the stamps keep "05", the same digits as for 2005.
  g_now = At(2105, 3, 2, 1, 10, 0, 0);
  EXPECT_EQ(JstDateStamp(), ShortText("Date: Mon, 2 Mar 05 10:00:00 +0900"));
  EXPECT_EQ(UtDateText(), ShortText("2 Mar 05 01:00:00 UT"));
}

// The operator's name and the site come from the run; the name is written in capitals.
TEST_F(StampsTest, TheMessageIdCarriesTheOperatorAndTheSiteItIsGiven) {
  struct Case { const char* name; const char* site; const char* expected; };
  // Capitals apply to the operator's name alone: "Guest-1" becomes "GUEST-1", its digit and hyphen
  // unchanged, while the site keeps its small letters.
  for (const Case& c : {
           Case{"Guest-1", "news.other.example", "Message-Id: <GUEST-1.94Dec0508070607.42@news.other.example>"},
           Case{"tavorin", "gw.site.example", "Message-Id: <TAVORIN.94Dec0508070607.42@gw.site.example>"},
       }) {
    EXPECT_EQ(MessageIdStamp(7, "42", ShortText::Truncating(c.name), ShortText::Truncating(c.site)), ShortText::Truncating(c.expected)) << c.name;
  }
  EXPECT_EQ(ReceivedStamp("news.other.example"), ShortText("Received: by news.other.example ; 4 Dec 94 23:07:06 UT"));
}
