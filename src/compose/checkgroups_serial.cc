#include "compose/checkgroups_serial.h"

#include <cstdio>
#include <cstring>

#include "compose/group_messages.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/directory.h"
#include "platform/run_files.h"
#include "queue/leftovers.h"

ShortText CheckgroupsSerialPath(const ShortText& spool_dir) { return spool_dir + "\\mqueue\\checkgroups.seq"; }

namespace {

constexpr const char kSerialName[] = "checkgroups.seq";
constexpr std::size_t kSerialFileLimit = 64;

}  // namespace

std::string AutoCheckgroupsSerial(const ShortText& spool_dir) {
  const ClockReading now = ReadJstClock();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
  // Read through mqueue's descriptor, never through a link and only as a
  // small regular file; anything else counts as no serial yet.
  std::string last;
  Directory mqueue;
  std::string bytes;
  int err = 0;
  if (OpenDirectory((spool_dir + "\\mqueue\\").view(), mqueue, &err) &&
      ReadRegularFile(mqueue, kSerialName, kSerialFileLimit, &bytes, nullptr, &err)) {
    last = bytes.substr(0, bytes.find_first_of("\r\n\x1a"));
  }
  return NextCheckgroupsSerial(date, last);
}

void StoreCheckgroupsSerial(const ShortText& spool_dir, const std::string& serial, const ShortText& program,
                            Reporter& reporter) {
  Directory mqueue;
  const std::string temporary = TemporaryName(kSerialName);
  int err = 0;
  auto warn = [&](const char* what, const std::string& path) {
    reporter.Warning(program.str() + ": warning: the checkgroups serial number " + serial + " was not stored: " +
                     what + " " + path + " failed: " + std::strerror(err));
  };
  if (!OpenDirectory((spool_dir + "\\mqueue\\").view(), mqueue, &err)) {
    return warn("opening", HostPath((spool_dir + "\\mqueue\\").view()));
  }
  {
    SignalsDeferred deferred;  // created and registered as one step
    if (!WriteNewFileDurably(mqueue, temporary, serial + "\r\n", 0644, &err)) {
      return warn("writing", mqueue.PathOf(temporary));
    }
    if (std::string why; !RemoveWhenRunEnds(mqueue, temporary, "", &why)) {
      RemoveNameQuietly(mqueue, temporary);
      reporter.Warning(program.str() + ": warning: the checkgroups serial number " + serial + " was not stored: " + why);
      return;
    }
  }
  const bool renamed = RenameOver(mqueue, temporary, kSerialName, &err);
  if (!renamed) RemoveNameQuietly(mqueue, temporary);
  KeepWhenRunEnds(mqueue, temporary);
  if (!renamed) return warn("renaming to", mqueue.PathOf(kSerialName));
  if (!SyncDirectory(mqueue, &err)) warn("flushing", mqueue.PathOf(kSerialName));
}
