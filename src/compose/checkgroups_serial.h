// The site's count of checkgroups lists: <SpoolDir>\mqueue\checkgroups.seq
// holds the serial number of the last list queued with --serial auto, so
// that each list the site sends carries a higher number than the one before
// and servers ignore an older list that arrives after a newer one. The serial
// is drawn and stored in the run's turn at the queue (under its lock), so no
// two lists of one spool carry the same number, and every operator who may
// write the queue can store it (queue/sequence_file's StoreCounter).
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"
#include "compose/group_messages.h"
#include "dos/clock.h"
#include "os/directory.h"
#include "queue/queue_writer.h"
#include "run/verdict.h"
#include "voice/reporter.h"

inline constexpr const char kCheckgroupsSerialName[] = "checkgroups.seq";

ShortText CheckgroupsSerialPath(const ShortText& spool_dir);

// The serial number a list queued now would take, read without the queue's
// lock, for the command line's checks and the composed header: the number is
// drawn again in the run's turn (CheckgroupsSerialTurn). YYYYMMDD (Japan time)
// and a two-digit count, above the last one stored.
std::string AutoCheckgroupsSerial(const ShortText& spool_dir);

// What a stored serial `last` (its first line) allows on the day `now`:
// the next serial, or why there is none (*problem: the file is no counter
// this spool's runs could have written, `path` named; *spent: the day's 99
// numbers are used up).
struct SerialDraw {
  std::string serial;   // the next one; empty when refused
  std::string problem;  // "<path> holds ..., which no run ... could have stored"
  bool spent = false;   // `last` is the day's (or tomorrow's) 99th
};
SerialDraw NextStoredSerial(std::string_view last, bool stored, const ClockReading& now, const std::string& path);

// The queue writer's work in the run's turn for --serial auto: the serial
// drawn from checkgroups.seq once the lock is held (a planted counter, a
// link, FIFO, device, oversized file or second name, refuses the run with one
// line naming it; so does a day whose 99 serials are spent) and put in place
// of `provisional` in the composed Subject and Control lines; stored once the
// pair is queued, a failure then a warning for standard error through
// `reporter`.
TurnWork CheckgroupsSerialTurn(const std::string& provisional, const ShortText& program, Reporter& reporter);
