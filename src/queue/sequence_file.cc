#include "queue/sequence_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "config/site_definition.h"
#include "platform/dos_path.h"
#include "platform/durable_replace.h"
#include "platform/file_ops.h"
#include "platform/io_failure.h"
#include "platform/queue_files.h"
#include "platform/text_file.h"

namespace {

constexpr std::int64_t kLastNumber = 99999999;

// The temporary beside the number file; the process number keeps two runs
// that store at the same moment apart, and it ends in neither .txt nor .wrk,
// so the mailer never takes it for a queued message.
ShortText TemporaryPath() {
  return SpoolDir() + "\\mqueue\\seq" + ShortText(std::to_string(ProcessNumber())) + ".tmp";
}

}  // namespace

// Never cut to a shorter length: a cut path would name another file.
ShortText SequenceFilePath() { return SpoolDir() + "\\mqueue\\sequence.seq"; }

ShortText ReadSequence() {
  TextFile file;
  int err = 0;
  if (!OpenTextForReading(file, SequenceFilePath().view(), &err)) return "1";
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

// The number is written under a temporary name, put on disk and renamed over
// the number file, so a crash leaves either the old number or the new one,
// never an empty or half-written file.
void WriteSequence(const ShortText& number) {
  ShortText target = SequenceFilePath();
  // A read-only number file (or a directory in its place) could not be
  // replaced by creating it anew: the number is not stored.
  if (NameExists(target.view()) && !FileIsPresentForWriting(target.view())) return;
  ShortText temporary = TemporaryPath();
  ReplaceResult r =
      ReplaceDurably(temporary.view(), target.view(), [&](TextFile& file) { WriteTextLine(file, number.view()); });
  switch (r.failed) {
    case ReplaceStep::kNone: return;
    case ReplaceStep::kCreate: return;  // not stored; the next run draws the same number again
    case ReplaceStep::kClose: FailIo(IoOperation::kSync, r.err, r.temporary_host);
    case ReplaceStep::kRename: FailIo(IoOperation::kRename, r.err, HostPath(target.view()));
    case ReplaceStep::kSyncDirectory: FailIo(IoOperation::kSync, r.err, HostDirectoryOf(target.view()));
  }
}
