// The site's count of checkgroups lists: <SpoolDir>\mqueue\checkgroups.seq
// holds the serial number of the last list queued with --serial auto, so
// that each list the site sends carries a higher number than the one before
// and servers ignore an older list that arrives after a newer one.
#pragma once

#include <string>

#include "base/short_text.h"
#include "site/reporter.h"

ShortText CheckgroupsSerialPath(const ShortText& spool_dir);

// The serial number for a list queued now: YYYYMMDD (Japan time) and a
// two-digit count, above the last one stored (compose/group_messages).
std::string AutoCheckgroupsSerial(const ShortText& spool_dir);

// Stores `serial` as the last one, replacing the file in one step. Called
// once the message is queued, so a failure is a warning for standard error
// (through `reporter`), never the end of the run.
void StoreCheckgroupsSerial(const ShortText& spool_dir, const std::string& serial, const ShortText& program,
                            Reporter& reporter);
