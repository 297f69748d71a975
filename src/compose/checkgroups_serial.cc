#include "compose/checkgroups_serial.h"

#include <cstdio>
#include <cstring>

#include "compose/group_messages.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/file_ops.h"
#include "platform/queue_files.h"
#include "platform/run_files.h"
#include "platform/stderr_report.h"
#include "platform/text_file.h"
#include "queue/leftovers.h"

ShortText CheckgroupsSerialPath(const ShortText& spool_dir) { return spool_dir + "\\mqueue\\checkgroups.seq"; }

std::string AutoCheckgroupsSerial(const ShortText& spool_dir) {
  const ClockReading now = ReadJstClock();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
  std::string last;
  TextFile file;
  int err = 0;
  if (OpenTextForReading(file, CheckgroupsSerialPath(spool_dir).view(), &err)) {
    if (!TextAtEnd(file)) last = ReadTextLine(file).str();
    CloseAfterReading(file);
  }
  return NextCheckgroupsSerial(date, last);
}

void StoreCheckgroupsSerial(const ShortText& spool_dir, const std::string& serial, const ShortText& program) {
  const ShortText target = CheckgroupsSerialPath(spool_dir);
  const ShortText temporary = TemporaryFor(target);
  int err = 0;
  auto warn = [&](const char* what, const ShortText& path) {
    ReportToStandardError(program.str() + ": warning: the checkgroups serial number " + serial +
                          " was not stored: " + what + " " + HostPath(path.view()) + " failed: " +
                          std::strerror(err));
  };
  if (!WriteNewFileDurably(temporary.view(), serial + "\r\n", &err)) return warn("writing", temporary);
  RemoveWhenRunEnds(temporary.view());
  if (!RenameOver(temporary.view(), target.view(), &err)) {
    RemoveQuietly(temporary.view());
    KeepWhenRunEnds(temporary.view());
    return warn("renaming to", target);
  }
  KeepWhenRunEnds(temporary.view());
  if (!SyncDirectoryOf(target.view(), &err)) warn("flushing", target);
}
