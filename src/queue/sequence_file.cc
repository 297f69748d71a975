#include "queue/sequence_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii_case.h"
#include "platform/run_files.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "site/program_name.h"

namespace {

constexpr std::int64_t kLastNumber = static_cast<std::int64_t>(kLastQueueNumber);

void Warn(Reporter& reporter, const std::string& what, int err, const std::string& host_path) {
  reporter.Warning(ProgramName().str() + ": warning: the queue number was not stored: " + what + " " + host_path +
                   " failed: " + std::strerror(err));
}


}  // namespace

std::string SequenceFileName(const std::vector<std::string>& names) {
  std::string found;
  for (const std::string& name : names) {
    if (name == kSequenceName) return name;
    if (EqualIgnoringAsciiCase(name, kSequenceName) && (found.empty() || name < found)) found = name;
  }
  return found.empty() ? kSequenceName : found;
}

bool ReadSequence(const Directory& mqueue, const std::string& name, ShortText* first_line, std::string* problem) {
  std::string bytes;
  struct stat st;
  int err = 0;
  const std::string path = mqueue.PathOf(name);
  const std::string fix = "; remove it (rm " + path + "): the next run takes the first free number";
  if (!ReadRegularFile(mqueue, name, kSequenceFileLimit, &bytes, &st, &err)) {
    if (err == ENOENT) {
      *first_line = "1";
      return true;
    }
    if (err == ELOOP) *problem = path + " is a symbolic link" + fix;
    else if (err == EINVAL) *problem = path + " is not a regular file" + fix;
    else if (err == EFBIG) *problem = path + " is longer than " + std::to_string(kSequenceFileLimit) + " bytes" + fix;
    else {
      // Unreadable (another user's file kept from this one): numbers start
      // from 1 and move past those taken, as without the file.
      *first_line = "1";
      return true;
    }
    return false;
  }
  if (st.st_nlink != 1) {
    *problem = path + " has another name (a hard link)" + fix;
    return false;
  }
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\x1a') ++end;
  std::size_t start = bytes.starts_with("\xef\xbb\xbf") ? 3 : 0;
  *first_line = ShortText(std::string_view(bytes).substr(start < end ? start : end, end - (start < end ? start : end)));
  return true;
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
bool WriteSequence(const Directory& mqueue, const std::string& name, const ShortText& number, Reporter& reporter) {
  struct stat st;
  int err = 0;
  // A read-only number file (or a directory in its place) could not be
  // replaced by creating it anew: the number is not stored.
  if (StatName(mqueue, name, &st, &err) && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) return false;
  const std::string temporary = TemporaryName(name);
  {
    SignalsDeferred deferred;  // a signal before the rename leaves no temporary
    if (!WriteNewFileDurably(mqueue, temporary, number.str() + "\r\n", 0644, &err)) {
      // Not stored; the next run moves past the numbers that are taken.
      if (err != EACCES && err != ENOENT && err != ENOTDIR) Warn(reporter, "writing", err, mqueue.PathOf(temporary));
      return false;
    }
    if (std::string why; !RemoveWhenRunEnds(mqueue, temporary, "", &why)) {
      RemoveNameQuietly(mqueue, temporary);
      reporter.Warning(ProgramName().str() + ": warning: the queue number was not stored: " + why);
      return false;
    }
  }
  const bool renamed = RenameOver(mqueue, temporary, name, &err);
  if (!renamed) RemoveNameQuietly(mqueue, temporary);
  KeepWhenRunEnds(mqueue, temporary);
  if (!renamed) {
    Warn(reporter, "renaming to", err, mqueue.PathOf(name));
    return false;
  }
  if (!SyncDirectory(mqueue, &err)) {
    Warn(reporter, "flushing to disk", err, mqueue.host);
    return false;
  }
  return true;
}
