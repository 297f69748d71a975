/*
 * Keeps the queue's running number in a small file: finds its name in a listing, reads the first
 * line, works out the number that follows, and writes it back. Text that is no usable number leads
 * back to "1" instead of an error, while a file of the wrong kind is reported with advice to
 * remove it. Storing rewrites the existing file where that is possible and otherwise renames a new
 * one over it. WriteSequence wraps StoreCounter and turns its failures into warnings, so a caller
 * learns only whether the number was stored.
 */
#include "queue/sequence_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii_case.h"
#include "os/lock_file.h"
#include "dos/run_files.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "voice/program_name.h"

namespace {

constexpr std::int64_t kLastNumber = static_cast<std::int64_t>(kLastQueueNumber);



// The mask limits the text to four octal digits, so it fits the buffer with its terminator.
std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

}  // namespace

// An exact match wins. Among names differing only in case the bytewise smallest is taken, so the
// choice does not depend on the order of the listing; with no match the standard name is returned.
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
  // Rewriting a file in place would also change it under its other name, so a second link is
  // refused.
  if (st.st_nlink != 1) {
    *problem = path + " has another name (a hard link)" + fix;
    return false;
  }
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\x1a') ++end;
  // A UTF-8 byte order mark is skipped. If nothing follows it on the line, start equals end and
  // the result is empty, which NextSequence turns into "1".
  std::size_t start = bytes.starts_with("\xef\xbb\xbf") ? 3 : 0;
  *first_line = ShortText::Truncating(
      std::string_view(bytes).substr(start < end ? start : end, end - (start < end ? start : end)));  // at most 64 bytes
  return true;
}

// Accepts leading spaces, one sign and then digits up to the end: "  41" gives "42", while "41 "
// and "12a" give "1". Negative numbers, and those at or past kLastNumber, also start again at "1".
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
    // Checked after each digit, so a long run of digits is given up well before the 64-bit value
    // could overflow.
    if (value > INT32_MAX + std::int64_t{1}) return "1";  // beyond a signed 32-bit number
  }
  if (!negative && value > INT32_MAX) return "1";
  if (negative && value != 0) return "1";
  if (value >= kLastNumber) return "1";
  return ShortText::Truncating(std::to_string(value + 1));
}

// On failure either *problem holds a complete explanation, or *what and *err name the step and its
// error. Both strings must be empty on entry, since later code tests *what to see which step
// failed.
bool StoreCounter(const Directory& mqueue, const std::string& name, const std::string& value, std::string* problem,
                  std::string* what, int* err) {
  const std::string bytes = value + "\r\n";
  SharedRewriteResult rewrite;
  {
    SignalsDeferred deferred;  // stored or not, never cut by a signal
    rewrite = RewriteSharedFile(mqueue, name, bytes);
  }
  switch (rewrite.outcome) {
    case SharedRewrite::kDone:
      return true;
    case SharedRewrite::kRefused:
      *problem = rewrite.problem + "; remove it (rm " + mqueue.PathOf(name) + ")";
      return false;
    case SharedRewrite::kFailed:
      *what = "writing " + mqueue.PathOf(name);
      *err = rewrite.err;
      return false;
    case SharedRewrite::kMissing:
    // In these two cases the value can still be stored by replacing the name with a new file.
    case SharedRewrite::kNotWritable:
      break;
  }
  // Written under a temporary name of this run's own, put on disk and renamed
  // into place, so a crash leaves either no file or a whole one.
  const std::string temporary = TemporaryName(name);
  RunFile owned;
  {
    // Deferral lasts until owned has taken charge of the temporary file; a signal between creating
    // and owning it would leave it behind.
    SignalsDeferred deferred;  // a signal before the rename leaves no temporary
    if (!WriteNewFileDurably(mqueue, temporary, bytes, 0600, err)) {
      *what = "writing " + mqueue.PathOf(temporary);
      return false;
    }
    if (std::string why; !owned.Own(mqueue, temporary, &why)) {
      RemoveNameQuietly(mqueue, temporary);
      *problem = why;
      return false;
    }
  }
  // The file is opened to the queue's other users before the rename, so it never appears under its
  // final name with the private mode 0600.
  bool stored = MakeShared(mqueue, temporary, err);
  if (!stored) *what = "sharing " + mqueue.PathOf(temporary);
  if (stored) stored = RenameOver(mqueue, temporary, name, err);
  // An empty *what means sharing succeeded and the rename is what failed.
  if (!stored && what->empty()) {
    // Another user's file, not writable by this one, in a sticky queue.
    if (rewrite.outcome == SharedRewrite::kNotWritable && (*err == EPERM || *err == EACCES)) {
      *problem = rewrite.problem + "; its owner, the directory's owner or root can open it to every user of the "
                                   "queue: chmod " + Octal(LockModeFor(mqueue.st.st_mode)) + " " + mqueue.PathOf(name) +
                 " adds what they need";
    } else {
      *what = "renaming to " + mqueue.PathOf(name);
    }
  }
  if (!stored) {
    owned.Remove();
    return false;
  }
  owned.Keep();  // renamed into place: the temporary name is gone
  // The rename itself reaches the disk only with the directory, so a failure here is reported even
  // though the new file is already in place.
  if (!SyncDirectory(mqueue, err)) {
    *what = "flushing to disk " + mqueue.host;
    return false;
  }
  return true;
}

bool WriteSequence(const Directory& mqueue, const std::string& name, const ShortText& number, Reporter& reporter) {
  // A read-only number file (the read-only attribute) or queue: the number is not stored.
  struct stat st;
  int err = 0;
  // The mode bits are tested directly because root could write despite them. This case returns
  // false without a warning.
  if ((StatName(mqueue, name, &st, &err) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) ||
      (mqueue.st.st_mode & 0222) == 0) {
    return false;
  }
  std::string problem, what;
  if (StoreCounter(mqueue, name, number.str(), &problem, &what, &err)) return true;
  if (!problem.empty()) {
    reporter.Warning(ProgramName().str() + ": warning: the queue number was not stored: " + problem);
  } else if (err != EACCES && err != EROFS) {
    reporter.Warning(ProgramName().str() + ": warning: the queue number was not stored: " + what + " failed: " +
                     std::strerror(err));
  }
  return false;
}
