#include "queue/sequence_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos_path.h"
#include "platform/file_ops.h"
#include "platform/queue_files.h"
#include "platform/run_files.h"
#include "platform/stderr_report.h"
#include "platform/text_file.h"
#include "queue/leftovers.h"
#include "site/program_name.h"

namespace {

constexpr std::int64_t kLastNumber = 99999999;

void Warn(const std::string& what, int err, const std::string& host_path) {
  ReportToStandardError(ProgramName().str() + ": warning: the queue number was not stored: " + what + " " +
                        host_path + " failed: " + std::strerror(err));
}

}  // namespace

// Never cut to a shorter length: a cut path would name another file.
ShortText SequenceFilePath(const ShortText& spool_dir) { return spool_dir + "\\mqueue\\sequence.seq"; }

ShortText ReadSequence(const ShortText& spool_dir) {
  TextFile file;
  int err = 0;
  if (!OpenTextForReading(file, SequenceFilePath(spool_dir).view(), &err)) return "1";
  ShortText line = ReadTextLine(file);
  CloseAfterReading(file);
  return line;
}

ShortText NextSequence(const ShortText& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return "1";  // no digits at all
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return "1";
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX + std::int64_t{1}) return "1";  // beyond a signed 32-bit number
  }
  if (!negative && value > INT32_MAX) return "1";
  if (negative && value != 0) return "1";
  if (value >= kLastNumber) return "1";
  return ShortText(std::to_string(value + 1));
}

// The number is written under a temporary name of this run's own, put on
// disk and renamed over the number file, so a crash leaves either the old
// number or the new one, never an empty or half-written file.
bool WriteSequence(const ShortText& spool_dir, const ShortText& number) {
  ShortText target = SequenceFilePath(spool_dir);
  // A read-only number file (or a directory in its place) could not be
  // replaced by creating it anew: the number is not stored.
  if (NameExists(target.view()) && !FileIsPresentForWriting(target.view())) return false;
  ShortText temporary = TemporaryFor(target);
  int err = 0;
  if (!WriteNewFileDurably(temporary.view(), number.str() + "\r\n", &err)) {
    // Not stored; the next run moves past the numbers that are taken.
    if (err != EACCES && err != ENOENT && err != ENOTDIR) Warn("writing", err, HostPath(temporary.view()));
    return false;
  }
  RemoveWhenRunEnds(temporary.view());  // a signal before the rename leaves no temporary
  if (!RenameOver(temporary.view(), target.view(), &err)) {
    RemoveQuietly(temporary.view());
    KeepWhenRunEnds(temporary.view());
    Warn("renaming to", err, HostPath(target.view()));
    return false;
  }
  KeepWhenRunEnds(temporary.view());
  if (!SyncDirectoryOf(target.view(), &err)) {
    Warn("flushing to disk", err, HostDirectoryOf(target.view()));
    return false;
  }
  return true;
}
