/*
 * Draws and stores the running number of checkgroups lists. AutoCheckgroupsSerial gives a first
 * guess for composing the header; CheckgroupsSerialTurn returns two closures that settle it later.
 * The draw closure reads the counter with ReadLastSerial, asks NextStoredSerial for the successor
 * and writes it over the guess in the header; the store closure saves it. They share the drawn
 * number through one string, so store is meaningful only after a draw that succeeded. Dates are
 * kept as fixed-width text, which lets plain string comparison put them in order.
 */
#include "compose/checkgroups_serial.h"
#include "dos/dos_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "compose/group_messages.h"
#include "queue/sequence_file.h"

ShortText CheckgroupsSerialPath(const ShortText& spool_dir) { return spool_dir + "\\mqueue\\checkgroups.seq"; }

namespace {

constexpr std::size_t kSerialFileLimit = 64;
// A count of 100 would need a third digit and break the ten-digit form.
constexpr int kLastCount = 99;

std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

std::string DateText(int year, int month, int day) { return Padded(year, 4) + Padded(month, 2) + Padded(day, 2); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// On 31 December 2026 the day becomes 32, which exceeds 31, so day and month roll over to 1 and
// the result is "20270101".
std::string Tomorrow(const ClockReading& now) {
  int year = now.year, month = now.month, day = now.day + 1;
  if (day > DaysInMonth(year, month)) {
    day = 1;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return DateText(year, month, day);
}

// std::stoi accepts leading blanks and a sign, so the stored text passes through here before it is
// converted.
bool AllDigitsText(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// A calendar date, YYYYMMDD.
bool IsDate(std::string_view date) {
  const int year = std::stoi(std::string(date.substr(0, 4)));
  const int month = std::stoi(std::string(date.substr(4, 2)));
  const int day = std::stoi(std::string(date.substr(6, 2)));
  // The month is checked before DaysInMonth uses it as an array index.
  return year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// The first line of the counter, or the reason it is no counter.
bool ReadLastSerial(const Directory& mqueue, std::string* last, bool* stored, std::string* problem) {
  std::string bytes;
  struct stat st;
  int err = 0;
  const std::string path = mqueue.PathOf(kCheckgroupsSerialName);
  const std::string fix = "; remove it (rm " + path + ") once the last serial sent is known, and give that list's "
                          "successor with --serial";
  *stored = false;
  if (!ReadRegularFile(mqueue, kCheckgroupsSerialName, kSerialFileLimit, &bytes, &st, &err)) {
    // No counter yet is a success: *stored stays false and NextStoredSerial starts the day at 01.
    if (err == ENOENT) return true;
    if (err == ELOOP) *problem = path + " is a symbolic link" + fix;
    else if (err == EINVAL) *problem = path + " is not a regular file" + fix;
    else if (err == EFBIG) *problem = path + " is longer than " + std::to_string(kSerialFileLimit) + " bytes" + fix;
    else *problem = path + " cannot be read: " + std::strerror(err);
    return false;
  }
  if (st.st_nlink != 1) {
    *problem = path + " has another name (a hard link)" + fix;
    return false;
  }
  *stored = true;
  *last = bytes.substr(0, bytes.find_first_of("\r\n\x1a"));
  // The text is not judged here: an empty file gives an empty *last with *stored true, which
  // NextStoredSerial refuses.
  return true;
}

}  // namespace

SerialDraw NextStoredSerial(std::string_view last, bool stored, const ClockReading& now, const std::string& path) {
  SerialDraw draw;
  const std::string today = DateText(now.year, now.month, now.day);
  if (!stored) {
    draw.serial = today + "01";
    return draw;
  }
  const std::string fix = "; remove it (rm " + path + ") once the last serial sent is known, and give that list's "
                          "successor with --serial";
  // The order matters: size and digits must hold before IsDate cuts the text up and converts it.
  if (last.size() != kSerialDigits || !AllDigitsText(last) || !IsDate(last.substr(0, 8))) {
    draw.problem = path + " holds \"" + std::string(last.substr(0, 32)) +
                   "\", which no run of this spool could have stored (a serial is YYYYMMDDnn)" + fix;
    return draw;
  }
  const std::string date(last.substr(0, 8));
  // On 20 December 2026 a stored date of 20261221 passes and 20261222 is refused.
  if (date > Tomorrow(now)) {
    draw.problem = path + " holds " + std::string(last) + ", a serial beyond tomorrow's date, which no run of this "
                   "spool could have stored" + fix;
    return draw;
  }
  if (date < today) {
    draw.serial = today + "01";
    return draw;
  }
  // Today's, or tomorrow's (a clock set back a little): one more, so that it still counts up.
  const int count = std::stoi(std::string(last.substr(8)));
  if (count >= kLastCount) {
    draw.spent = true;
    return draw;
  }
  // Keeps the stored date rather than today's: on 20 December "2026122105" gives "2026122106",
  // where today's date would step back.
  draw.serial = date + Padded(count + 1, 2);
  return draw;
}

std::string AutoCheckgroupsSerial(const ShortText& spool_dir) {
  const ClockReading now = ReadJstClock();
  // Read through mqueue's descriptor, never through a link and only as a
  // small regular file; what the turn would refuse counts as no serial here.
  std::string last;
  Directory mqueue;
  std::string bytes;
  int err = 0;
  if (OpenDirectory((spool_dir + "\\mqueue\\").view(), mqueue, &err) &&
      ReadRegularFile(mqueue, kCheckgroupsSerialName, kSerialFileLimit, &bytes, nullptr, &err)) {
    last = bytes.substr(0, bytes.find_first_of("\r\n\x1a"));
  }
  return NextCheckgroupsSerial(DateText(now.year, now.month, now.day), last);
}

TurnWork CheckgroupsSerialTurn(const std::string& provisional, const ShortText& program, Reporter& reporter) {
  // Owned by both closures, so it outlives this function and store sees what draw wrote.
  auto drawn = std::make_shared<std::string>();
  TurnWork work;
  work.draw = [provisional, program, drawn](const Directory& mqueue, std::vector<std::string>& header) {
    std::string last, problem;
    bool stored = false;
    if (!ReadLastSerial(mqueue, &last, &stored, &problem)) {
      return Verdict{VerdictKind::kFileFailure, {}, {program.str() + ": " + problem + "; nothing queued"}};
    }
    // The clock is read anew, so a run that waited for its turn past midnight gets the new day.
    const SerialDraw draw = NextStoredSerial(last, stored, ReadJstClock(), mqueue.PathOf(kCheckgroupsSerialName));
    if (!draw.problem.empty()) {
      return Verdict{VerdictKind::kFileFailure, {}, {program.str() + ": " + draw.problem + "; nothing queued"}};
    }
    if (draw.spent) {
      return Verdict{VerdictKind::kRefused, {},
                     {program.str() + ": --serial auto: " + last + " in " + mqueue.PathOf(kCheckgroupsSerialName) +
                      " was the day's last serial (nn = 99); nothing queued; send the list tomorrow, or give "
                      "--serial a number above " + last}};
    }
    *drawn = draw.serial;
    // The composed lines end with "#<provisional>"; the drawn serial has as many digits.
    const std::string from = "#" + provisional, to = "#" + draw.serial;
    for (std::string& line : header) {
      // The "#" is part of the match, and just the tail is replaced: "Subject: checkgroups local
      // #2026122001" can become "Subject: checkgroups local #2026122005". Other lines stay as
      // composed.
      if (!(line.starts_with("Subject: ") || line.starts_with("Control: ")) || !line.ends_with(from)) continue;
      // The lengths are the same for each matching line, so a mismatch returns at the first one,
      // before anything in the header has changed.
      if (from.size() != to.size()) {
        return Verdict{VerdictKind::kFileFailure, {},
                       {program.str() + ": the checkgroups serial " + draw.serial + " drawn in turn has not as many "
                        "digits as " + provisional + "; nothing queued; run again"}};
      }
      line.replace(line.size() - from.size(), from.size(), to);
    }
    return Verdict::Run();
  };
  // Holds `reporter` by reference, so the reporter must outlive the returned work.
  work.store = [program, drawn, &reporter](const Directory& mqueue) {
    std::string problem, what;
    int err = 0;
    if (StoreCounter(mqueue, kCheckgroupsSerialName, *drawn, &problem, &what, &err)) return;
    // StoreCounter explains a failure either in `problem` or as a failed step `what` with its
    // errno in `err`.
    reporter.Warning(program.str() + ": warning: the checkgroups serial number " + *drawn + " was not stored: " +
                     (problem.empty() ? what + " failed: " + std::strerror(err) : problem));
  };
  return work;
}
