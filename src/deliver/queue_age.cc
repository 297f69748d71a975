/*
 * Turns the Date of a queued article into seconds since 1970 and puts queue numbers into the order
 * they were issued. For a date, the article's header is searched line by line, the value is read
 * from left to right by a small cursor class, and the calendar fields become a day count. A
 * Japan-time clock reading goes through the same day count, so both results can be compared
 * directly. The queue ordering is independent of this and works on plain numbers. No state is kept
 * between calls.
 */
#include "deliver/queue_age.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/line_ends.h"

namespace {

// Days from 1970-01-01 to the given date. Years are counted from March, so a leap day falls at the
// end of its year and needs no special case. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy
// 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to round down and keep
  // yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A cursor over the text that only moves past what it accepts. Spaces are skipped only by
// Spaces(), so the caller decides where they may stand.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void Spaces() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Stops after max_digits even if more digits follow, which also keeps n from overflowing at the
  // widths used here. On failure the digits read stay consumed and *out is still set.
  bool Number(int min_digits, int max_digits, int* out) {
    int n = 0, digits = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < max_digits) {
      n = n * 10 + (s_[i_++] - '0');
      ++digits;
    }
    *out = n;
    return digits >= min_digits;
  }
  bool Char(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string_view Word() {
    std::size_t from = i_;
    while (i_ < s_.size() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    return s_.substr(from, i_ - from);
  }
  std::size_t at() const { return i_; }
  void Back(std::size_t to) { i_ = to; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};


std::optional<std::int64_t> ParseDate(std::string_view value) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Reader r(value);
  r.Spaces();
  std::size_t start = r.at();
  if (!r.Word().empty()) {  // the day of the week
    r.Spaces();
    // A leading word is accepted only with a comma after it; which word it is, or whether it fits
    // the date, is not checked.
    if (!r.Char(',')) return std::nullopt;
  } else {
    r.Back(start);
  }
  int day, year, hour, minute, second = 0;
  r.Spaces();
  if (!r.Number(1, 2, &day)) return std::nullopt;
  r.Spaces();
  std::string_view month_name = r.Word();
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (EqualIgnoringAsciiCase(month_name, kMonths[m])) month = m + 1;
  }
  if (month == 0) return std::nullopt;
  r.Spaces();
  start = r.at();
  if (!r.Number(2, 4, &year)) return std::nullopt;
  // The number of digits decides, not the value: "94" becomes 1994, "28" becomes 2028, and the
  // three-digit "100" becomes 2000.
  if (r.at() - start == 2) year += year >= 50 ? 1900 : 2000;
  else if (r.at() - start == 3) year += 1900;
  r.Spaces();
  if (!r.Number(1, 2, &hour) || !r.Char(':') || !r.Number(2, 2, &minute)) return std::nullopt;
  // Seconds may be left out and then count as 0, but once the second colon is there, two digits
  // must follow.
  if (r.Char(':') && !r.Number(2, 2, &second)) return std::nullopt;
  r.Spaces();
  int offset_minutes = 0;
  if (r.Char('+')) {
    int hhmm;
    if (!r.Number(4, 4, &hhmm)) return std::nullopt;
    // +0900 is read as 900, giving 9 * 60 + 0 = 540 minutes.
    offset_minutes = hhmm / 100 * 60 + hhmm % 100;
  } else if (r.Char('-')) {
    int hhmm;
    if (!r.Number(4, 4, &hhmm)) return std::nullopt;
    offset_minutes = -(hhmm / 100 * 60 + hhmm % 100);
  } else {
    // Other zone names, such as "JST", and a missing zone make the date unreadable instead of
    // being taken as UTC.
    std::string_view zone = r.Word();
    if (!EqualIgnoringAsciiCase(zone, "UT") && !EqualIgnoringAsciiCase(zone, "GMT")) return std::nullopt;
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // The offset is subtracted because the clock reading is ahead of UTC by that much: 08:07:06
  // +0900 is 23:07:06 UTC of the day before.
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second - offset_minutes * 60;
}

}  // namespace

std::optional<std::string_view> QueuedHeaderValue(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view line = NextLine(text, &at);
    if (line == "N") return std::nullopt;  // the article's header is over
    // The size test comes first, since it keeps the index of the colon in range. It also demands
    // at least one character after the colon, so an empty header line is passed over and the
    // search goes on.
    if (line.size() > name.size() + 2 && line[0] == 'N' && line[name.size() + 1] == ':' &&
        EqualIgnoringAsciiCase(line.substr(1, name.size()), name)) {
      return line.substr(name.size() + 2);
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> ArticleDateSeconds(std::string_view text) {
  if (const std::optional<std::string_view> date = QueuedHeaderValue(text, "Date")) return ParseDate(*date);
  return std::nullopt;
}

std::int64_t SecondsOfJstReading(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second - 9 * 3600;
}

std::vector<unsigned long long> InQueueOrder(std::vector<unsigned long long> numbers) {
  std::sort(numbers.begin(), numbers.end());
  // Beyond the last queue number the circle does not apply, and the unsigned subtraction below
  // could wrap, so such input stays in ascending order.
  if (numbers.size() < 2 || numbers.back() > kLastQueueNumber) return numbers;
  // The gap from each number to the next one round the circle; the oldest
  // number follows the widest gap.
  std::size_t oldest = 0;
  // The gap across the wrap, from the largest number to the smallest. For {1, 2, 99999998,
  // 99999999} it is 1, while the gap from 2 to 99999998 is 99999996, so the rotation starts at
  // 99999998.
  unsigned long long widest = numbers.front() + kLastQueueNumber - numbers.back();
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    const unsigned long long gap = numbers[i] - numbers[i - 1];
    // Strictly greater, so on a tie with the gap across the wrap the ascending order stands.
    if (gap > widest) {
      widest = gap;
      oldest = i;
    }
  }
  std::rotate(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(oldest), numbers.end());
  return numbers;
}
