#include "dos/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <tuple>

namespace {

std::tuple<int, int, int, int, int, int, int> Fields(const ClockReading& r) {
  return {r.year, r.month, r.day, r.weekday, r.hour, r.minute, r.second};
}

}  // namespace

// Instants whose Japanese date is known: the nine hours cross midnight, the
// end of February in leap and common years (2000 is one, 1900 and 2100 are
// not), the year's end, and before 1970.
TEST(ClockTest, JapaneseDateOfKnownInstants) {
  struct Case {
    std::int64_t utc;
    std::tuple<int, int, int, int, int, int, int> jst;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 4, 9, 0, 0}},
      {15 * 3600 - 1, {1970, 1, 1, 4, 23, 59, 59}},
      {15 * 3600, {1970, 1, 2, 5, 0, 0, 0}},
      {951750000, {2000, 2, 29, 2, 0, 0, 0}},       // 2000-02-28 15:00 UTC
      {1798729200, {2027, 1, 1, 5, 0, 0, 0}},       // 2026-12-31 15:00 UTC
      {1798729199, {2026, 12, 31, 4, 23, 59, 59}},
      {-2203923600, {1900, 3, 1, 4, 0, 0, 0}},      // 1900-02-28 15:00 UTC: no 29th
      {4107510000, {2100, 3, 1, 1, 0, 0, 0}},       // 2100-02-28 15:00 UTC
      {-32400 - 1, {1969, 12, 31, 3, 23, 59, 59}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(JstReadingAt(c.utc, 0)), c.jst) << c.utc;
  EXPECT_EQ(JstReadingAt(0, 999999999).hundredths, 99);
  EXPECT_EQ(JstReadingAt(0, 9999999).hundredths, 0);
}

// Every day from 1900 to 2200, each at another second of its day, as the C
// library's conversion gives it nine hours on.
TEST(ClockTest, EveryDayAgreesWithTheCLibrary) {
  for (std::int64_t day = -25567; day < 84006; ++day) {
    const std::int64_t utc = day * 86400 + (day * 7919) % 86400;
    const time_t jst = static_cast<time_t>(utc + 9 * 3600);
    tm fields{};
    ASSERT_NE(gmtime_r(&jst, &fields), nullptr);
    ASSERT_EQ(Fields(JstReadingAt(utc, 0)),
              std::make_tuple(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_wday,
                              fields.tm_hour, fields.tm_min, fields.tm_sec))
        << utc;
  }
}
