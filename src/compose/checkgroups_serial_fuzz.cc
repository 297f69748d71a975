// NextStoredSerial on any stored text and any day: the next serial is ten
// digits, of today (or of tomorrow, counting on from a serial of tomorrow),
// above the stored one whenever that one was of today or tomorrow; a refusal
// is either the day's spent count (a stored nn of 99) or a line naming the
// file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compose/checkgroups_serial.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The day from the first two bytes: within 2026 and 2027, the year's end included.
  const int day_of_span = (data[0] << 8 | data[1]) % 730;
  ClockReading now{2026, 1, 1, 0, 0, 0, 0, 0};
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int left = day_of_span; left > 0; --left) {
    if (++now.day > kDays[now.month - 1]) {
      now.day = 1;
      if (++now.month > 12) {
        now.month = 1;
        ++now.year;
      }
    }
  }
  const std::string last(reinterpret_cast<const char*>(data) + 2, size - 2);
  const SerialDraw draw = NextStoredSerial(last, true, now, "/q/checkgroups.seq");
  char today[16];
  std::snprintf(today, sizeof today, "%04d%02d%02d", now.year, now.month, now.day);
  if (!draw.serial.empty()) {
    FUZZ_CHECK(draw.problem.empty() && !draw.spent);
    FUZZ_CHECK(draw.serial.size() == 10);
    FUZZ_CHECK(draw.serial.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(draw.serial.substr(0, 8) >= today);
    FUZZ_CHECK(draw.serial.substr(8) != "00");
    if (last.size() == 10 && last.substr(0, 8) >= today) FUZZ_CHECK(draw.serial > last);
    if (draw.serial.substr(0, 8) != today) FUZZ_CHECK(draw.serial.substr(0, 8) == last.substr(0, 8));
  } else if (draw.spent) {
    FUZZ_CHECK(draw.problem.empty() && last.size() == 10 && last.substr(8) == "99");
  } else {
    FUZZ_CHECK(draw.problem.starts_with("/q/checkgroups.seq "));
  }
  return 0;
}
