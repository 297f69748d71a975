#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/end_mark.h"
#include "base/line_scan.h"
#include "base/utf8_sequence.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/process_end.h"
#include "platform/terminal.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

TextAfterEndMark g_text_after_end_mark = nullptr;

void Reset(TextFile& file) {
  file.mode = FileMode::kClosed;
  file.fd = -1;
  file.standard = false;
  file.durable = false;
  file.temporary = false;
  file.begin = file.end = 0;
  file.input_done = file.text_ended = file.skip_lf = false;
  file.at_start = false;
  file.typed = false;
  file.end_mark_at_end = false;
  file.passed = {};
  file.name.clear();
  file.convert = nullptr;
  file.convert_utf8_only = false;
  file.line_number = 0;
  file.at_dir = -1;
  file.at_name.clear();
}

void EnsureBuffer(TextFile& file) {
  // Not zeroed: only bytes read or written are ever looked at, and a small
  // file touches only the pages it needs.
  if (!file.buffer) file.buffer.reset(new char[kBufferSize]);
}

// Reads what the operating system has, at most `size` bytes; 0 at the end.
std::size_t ReadSome(TextFile& file, char* at, std::size_t size) {
  for (;;) {
    ssize_t n = read(file.fd, at, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) FailIo(IoOperation::kRead, errno, file.host_path);
  }
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// At the first bytes of the input: steps over a UTF-8 byte-order mark, even
// one that a pipe hands over in pieces.
void SkipByteOrderMark(TextFile& file) {
  file.at_start = false;
  while (file.end < 3 && std::memcmp(file.buffer.get(), kByteOrderMark, file.end) == 0) {
    std::size_t n = ReadSome(file, file.buffer.get() + file.end, kBufferSize - file.end);
    if (n == 0) {
      file.input_done = true;
      return;
    }
    file.end += n;
  }
  if (file.end >= 3 && std::memcmp(file.buffer.get(), kByteOrderMark, 3) == 0) file.begin = 3;
}

// Fill once the bytes held are used up.
[[gnu::noinline]] bool Refill(TextFile& file) {
  while (file.begin >= file.end) {
    if (file.input_done) return false;
    // The line of a Ctrl-Z with text after it is told: the lines of every buffer are counted.
    if (file.end_mark_at_end && g_text_after_end_mark && !file.typed) {
      CountLineEnds(file.buffer.get(), file.buffer.get() + file.end, file.passed);
    }
    file.begin = 0;
    file.end = ReadSome(file, file.buffer.get(), kBufferSize);
    if (file.end == 0) {
      file.input_done = true;
      return false;
    }
    if (file.at_start) SkipByteOrderMark(file);
  }
  return true;
}

// Makes at least one byte available unless the input is done.
inline bool Fill(TextFile& file) { return file.begin < file.end || Refill(file); }

// At a Ctrl-Z (file.begin): the text ends. Of a file or a pipe the rest is
// read to its end; text there goes to the handler.
[[gnu::noinline]] void MeetEndMark(TextFile& file) {
  file.text_ended = true;
  if (!file.end_mark_at_end || !g_text_after_end_mark || file.typed) return;
  LineCount count = file.passed;
  CountLineEnds(file.buffer.get(), file.buffer.get() + file.begin, count);
  const std::int64_t line = count.lines + 1;
  std::size_t from = file.begin + 1;
  for (;;) {
    const char* stop = file.buffer.get() + file.end;
    if (FindTextAfterEndMark(file.buffer.get() + from, stop) != stop) {
      g_text_after_end_mark(file, line);
      break;
    }
    if (file.input_done) break;
    // What is held is used up: nothing reads the buffer once the text has ended.
    from = 0;
    file.begin = 0;
    file.end = ReadSome(file, file.buffer.get(), kBufferSize);
    if (file.end == 0) file.input_done = true;
  }
  file.begin = file.end;
}

// Removes a file this run created for writing, by the name it was created with.
void RemoveCreated(const TextFile& file) {
  if (file.at_dir >= 0) {
    unlinkat(file.at_dir, file.at_name.c_str(), 0);
  } else {
    unlink(file.host_path.c_str());
  }
}

void FlushWrites(TextFile& file) {
  std::size_t done = 0;
  while (done < file.end) {
    ssize_t n = write(file.fd, file.buffer.get() + done, file.end - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      file.end = 0;
      if (file.temporary) RemoveCreated(file);
      FailIo(IoOperation::kWrite, err, file.host_path);
    }
    done += static_cast<std::size_t>(n);
  }
  file.end = 0;
}

// Opens without waiting for a FIFO's other end, checks the kind of file with
// `acceptable` (errno value on refusal, 0 to accept), then makes reads and
// writes block again. Returns the descriptor, or -1 with *err set.
int OpenChecked(const std::string& host_path, int flags, int (*acceptable)(const struct stat&), int* err,
                mode_t mode = 0666, int dir_fd = AT_FDCWD, const char* name = nullptr) {
  int fd = openat(dir_fd, name ? name : host_path.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat st;
  int failure = fstat(fd, &st) != 0 ? errno : acceptable(st);
  if (failure) {
    *err = failure;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void RequireMode(TextFile& file, FileMode mode) {
  if (file.mode == mode) return;
  if (mode == FileMode::kRead) RaiseRuntimeError(104, "run-time error 104: read from a file not open for input");
  RaiseRuntimeError(105, "run-time error 105: write to a file not open for output");
}

}  // namespace

void SetTextAfterEndMarkHandler(TextAfterEndMark handler) { g_text_after_end_mark = handler; }

FileIdentity IdentityOfOpenText(const TextFile& file) {
  struct stat st;
  if (file.fd < 0 || file.mode == FileMode::kClosed || fstat(file.fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

bool OpenTextForReading(TextFile& file, std::string_view dos_path, int* err) {
  Reset(file);
  EnsureBuffer(file);
  if (dos_path.empty()) {
    ConsoleFlush();  // a prompt must be visible before the read waits
    file.fd = 0;
    file.standard = true;
    file.host_path = "standard input";
    file.typed = isatty(0) != 0;
    BeginConsoleInput();
  } else {
    file.host_path = HostPath(dos_path);
    auto not_a_directory = [](const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : 0; };
    int fd = OpenChecked(file.host_path, O_RDONLY | O_CLOEXEC, not_a_directory, err);
    if (fd < 0) return false;
    file.fd = fd;
  }
  file.name = dos_path.empty() ? std::string_view("standard input") : dos_path;
  file.at_start = true;
  file.mode = FileMode::kRead;
  return true;
}

namespace {

bool CreateText(TextFile& file, std::string host_path, int dir_fd, const char* name, const CreateOptions& options,
                int* err) {
  Reset(file);
  EnsureBuffer(file);
  file.host_path = std::move(host_path);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  if (options.exclusive) flags |= O_EXCL;
  const mode_t mode = options.private_mode ? 0600 : options.shared_read_only ? 0644 : 0666;
  // Never through a link; a FIFO or device in the file's place is refused,
  // and only a regular file is emptied.
  auto regular = [](const struct stat& st) { return S_ISREG(st.st_mode) ? 0 : EINVAL; };
  int fd = OpenChecked(file.host_path, flags, regular, err, mode, dir_fd, name);
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    *err = errno;
    close(fd);
    fd = -1;
  }
  if (fd < 0) return false;
  if (name) {
    file.at_dir = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    file.at_name = name;
  }
  // A umask that lets the group write (002) must not let it rewrite what waits in a queue.
  if (options.shared_read_only && options.exclusive && fchmod(fd, mode) != 0) {
    *err = errno;
    close(fd);
    RemoveCreated(file);
    if (file.at_dir >= 0) close(file.at_dir);
    file.at_dir = -1;
    return false;
  }
  file.fd = fd;
  file.durable = options.durable;
  file.temporary = options.temporary;
  file.mode = FileMode::kWrite;
  return true;
}

}  // namespace

bool CreateTextForWriting(TextFile& file, std::string_view dos_path, const CreateOptions& options, int* err) {
  return CreateText(file, HostPath(dos_path), AT_FDCWD, nullptr, options, err);
}

bool CreateTextForWriting(TextFile& file, const Directory& dir, const std::string& name,
                          const CreateOptions& options, int* err) {
  return CreateText(file, dir.PathOf(name), dir.fd, name.c_str(), options, err);
}

bool CloseText(TextFile& file, int* err) {
  if (file.mode == FileMode::kClosed) {
    *err = EBADF;
    return false;
  }
  bool ok = true;
  if (file.mode == FileMode::kWrite) {
    FlushWrites(file);
    if (file.durable && fsync(file.fd) != 0) {
      *err = errno;
      ok = false;
    }
  }
  if (file.standard && file.mode == FileMode::kRead) EndConsoleInput();
  if (!file.standard && close(file.fd) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  if (file.at_dir >= 0) close(file.at_dir);
  Reset(file);
  return ok;
}

void CloseAfterReading(TextFile& file) {
  int err = 0;
  std::string host_path = file.host_path;
  if (!CloseText(file, &err)) FailIo(IoOperation::kRead, err, host_path);
}

bool TextAtEndOfHeldBytes(TextFile& file) {
  RequireMode(file, FileMode::kRead);
  if (file.text_ended) return true;
  if (!Fill(file)) return true;
  if (file.skip_lf) {
    file.skip_lf = false;
    if (file.buffer[file.begin] == '\n') {
      ++file.begin;
      if (!Fill(file)) return true;
    }
  }
  if (file.buffer[file.begin] == kCtrlZ) {
    MeetEndMark(file);
    return true;
  }
  return false;
}

namespace {

// Reads one line, keeping its first `capacity` bytes in `out` unless `out` is
// null; returns how many bytes were kept. *longer, when given, is set when
// bytes past `capacity` were skipped.
std::size_t TakeLine(TextFile& file, char* out, std::size_t capacity, bool* longer = nullptr) {
  std::size_t kept = 0;
  for (;;) {
    if (!Fill(file)) break;
    const char* p = file.buffer.get() + file.begin;
    const char* stop = file.buffer.get() + file.end;
    const char* q = p;
    bool found = false;
    if (out) q = CopyBlocksToLineEnd(q, stop, out, kept, capacity, found);
    const char* e = found ? q : FindLineEnd(q, stop);
    if (out && e != q) {
      std::size_t n = static_cast<std::size_t>(e - q);
      std::size_t room = capacity - kept;
      std::size_t take = n < room ? n : room;
      if (longer && take < n) *longer = true;
      std::memcpy(out + kept, q, take);
      kept += take;
    }
    file.begin = static_cast<std::size_t>(e - file.buffer.get());
    if (e == stop) continue;
    if (*e == kCtrlZ) {
      MeetEndMark(file);
      break;
    }
    ++file.begin;
    // A CR LF is taken whole when the LF is already held; otherwise the
    // next read skips an LF that comes first.
    if (*e == '\r') {
      if (file.begin == file.end) file.skip_lf = true;
      else if (file.buffer[file.begin] == '\n') ++file.begin;
    }
    break;
  }
  return kept;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that is not
// complete: what a cut leaves of a character.
std::size_t PartialUtf8Tail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto b = static_cast<unsigned char>(text[text.size() - back]);
    if (b < 0x80) return 0;
    if (b >= 0xC0) {
      std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      return back < length ? back : 0;
    }
  }
  return 0;
}

// Whether the converter is asked about [p, stop): the line holds a byte of
// 0x80 or above, and for a converter of UTF-8 only the first such byte begins
// a character (the converter would refuse the line otherwise).
inline bool ForConverter(const TextFile& file, const char* p, const char* stop) {
  if (!file.convert) return false;
  const char* high = FindHighByte(p, stop);
  return high != stop && (!file.convert_utf8_only || Utf8SequenceLength(high, stop) != 0);
}

// A line for a reader with a converter: taken whole up to what can still
// convert to 255 bytes, converted, then cut. Of a line taken in part, the
// piece of a character at the end is left out of the conversion.
// Out of line: the plain readers stay as small as they were.
// *longer, when given, tells whether the line, converted, held more than fits.
[[gnu::noinline]] ShortText ReadConvertedLine(TextFile& file, std::string_view prefix, bool* longer) {
  ShortText result(prefix);
  if (TextAtEnd(file)) return result;
  char raw[kConvertedLineInput];
  bool raw_longer = false;
  std::string_view line(raw, TakeLine(file, raw, sizeof raw, &raw_longer));
  ++file.line_number;
  std::string_view whole = line;
  if (line.size() == sizeof raw) whole.remove_suffix(PartialUtf8Tail(line));
  if (ForConverter(file, whole.data(), whole.data() + whole.size()) && file.convert(whole, file, file.converted)) {
    line = file.converted;
  }
  if (longer) *longer = raw_longer || prefix.size() + line.size() > ShortText::kCapacity;
  result.Append(line);
  return result;
}

// The line read in place, in the caller's result: each reader returns one
// named line only, so the 256 bytes are never copied on the way out.
[[gnu::always_inline]] inline ShortText ReadPlainLine(TextFile& file, std::string_view prefix,
                                                     bool* longer = nullptr) {
  ShortText line(prefix);
  if (TextAtEnd(file)) return line;
  std::size_t at = line.size();
  line.SetSize(at + TakeLine(file, line.MutableData() + at, ShortText::kCapacity - at, longer));
  return line;
}

}  // namespace

ShortText ReadTextLine(TextFile& file) {
  return file.convert ? ReadConvertedLine(file, {}, nullptr) : ReadPlainLine(file, {});
}

ShortText ReadTextLine(TextFile& file, bool* longer) {
  *longer = false;
  return file.convert ? ReadConvertedLine(file, {}, longer) : ReadPlainLine(file, {}, longer);
}

std::string ReadLongTextLine(TextFile& file, std::size_t limit, bool* longer) {
  *longer = false;
  if (TextAtEnd(file)) return {};
  // One scratch buffer for every call: a line costs its own length, not the limit.
  static std::unique_ptr<char[]> scratch;
  static std::size_t scratch_size = 0;
  if (scratch_size < limit) {
    scratch.reset(new char[limit]);
    scratch_size = limit;
  }
  std::string_view line(scratch.get(), TakeLine(file, scratch.get(), limit, longer));
  if (!file.convert) return std::string(line);
  ++file.line_number;
  if (!*longer && ForConverter(file, line.data(), line.data() + line.size()) &&
      file.convert(line, file, file.converted)) {
    return file.converted;
  }
  return std::string(line);
}

std::int64_t CountTextLines(TextFile& file) {
  RequireMode(file, FileMode::kRead);
  if (file.text_ended) return 0;
  LineCount count;
  count.after_cr = file.skip_lf;  // the last line read ended with CR: an LF first belongs to it
  file.skip_lf = false;
  while (Fill(file)) {
    const char* p = file.buffer.get() + file.begin;
    const char* stop = file.buffer.get() + file.end;
    const char* e = CountLineEnds(p, stop, count);
    if (e != stop) {
      file.begin = static_cast<std::size_t>(e - file.buffer.get());
      MeetEndMark(file);
      return count.total();
    }
    file.begin = file.end;
  }
  return count.total();
}

namespace {

// The one bulk copy: lines held whole that end in CR LF and fit 255 bytes go
// as they stand, many at once, unless the reader has a converter and they
// hold a byte of 0x80 or above that it takes.
// A converted line seldom grows (no UTF-8 character has a longer Shift-JIS
// form), but a converter may lengthen it (a stray byte written as a pair):
// such a line counts as longer than 255 bytes. With `stop_at_long`, stops before the first line longer than 255 bytes,
// converted, and returns its number (1 for the first line read here); 0 when
// every line was copied.
std::int64_t CopyLines(TextFile& from, TextFile& to, bool stop_at_long, std::int64_t* copied = nullptr) {
  std::int64_t number = 0;
  while (!TextAtEnd(from)) {
    const char* start = from.buffer.get() + from.begin;
    const char* stop = from.buffer.get() + from.end;
    const char* p = start;
    bool progressed = false;
    for (;;) {
      const char* e = FindLineEnd(p, stop);
      if (e - p > static_cast<std::ptrdiff_t>(ShortText::kCapacity) || stop - e < 2 || e[0] != '\r' ||
          e[1] != '\n') {
        break;
      }
      if (from.convert) ++from.line_number;
      ++number;
      if (ForConverter(from, p, e) &&
          from.convert(std::string_view(p, static_cast<std::size_t>(e - p)), from, from.converted)) {
        WriteText(to, std::string_view(start, static_cast<std::size_t>(p - start)));
        if (stop_at_long && from.converted.size() > ShortText::kCapacity) {
          from.begin = static_cast<std::size_t>(e + 2 - from.buffer.get());
          if (copied) *copied = number - 1;
          return number;
        }
        // Cut as a ShortText is, without the copy into one.
        WriteTextLine(to, std::string_view(from.converted).substr(0, ShortText::kCapacity));
        start = e + 2;
      }
      p = e + 2;
      progressed = true;
    }
    if (progressed) {
      WriteText(to, std::string_view(start, static_cast<std::size_t>(p - start)));
      from.begin = static_cast<std::size_t>(p - from.buffer.get());
      continue;
    }
    bool longer = false;
    ShortText line = ReadTextLine(from, &longer);
    ++number;
    if (longer && stop_at_long) {
      if (copied) *copied = number - 1;
      return number;
    }
    WriteTextLine(to, line.view());
  }
  if (copied) *copied = number;
  return 0;
}

}  // namespace

void CopyTextLines(TextFile& from, TextFile& to) { CopyLines(from, to, false); }

std::int64_t CopyTextLinesUpToLongLine(TextFile& from, TextFile& to, std::int64_t* copied) {
  return CopyLines(from, to, true, copied);
}

void WriteText(TextFile& file, std::string_view text) {
  RequireMode(file, FileMode::kWrite);
  while (!text.empty()) {
    if (file.end == kBufferSize) FlushWrites(file);
    std::size_t room = kBufferSize - file.end;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(file.buffer.get() + file.end, text.data(), n);
    file.end += n;
    text.remove_prefix(n);
  }
}

void WriteTextLine(TextFile& file, std::string_view line) {
  RequireMode(file, FileMode::kWrite);
  if (kBufferSize - file.end < line.size() + 2) FlushWrites(file);
  if (line.size() + 2 > kBufferSize) {
    WriteText(file, line);
    WriteText(file, "\r\n");
    return;
  }
  char* at = file.buffer.get() + file.end;
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\r';
  at[line.size() + 1] = '\n';
  file.end += line.size() + 2;
}

void WriteTextLine(TextFile& file, std::string_view prefix, std::string_view line) {
  RequireMode(file, FileMode::kWrite);
  const std::size_t size = prefix.size() + line.size() + 2;
  if (kBufferSize - file.end < size) FlushWrites(file);
  if (size > kBufferSize) {
    WriteText(file, prefix);
    WriteTextLine(file, line);
    return;
  }
  char* at = file.buffer.get() + file.end;
  for (char c : prefix) *at++ = c;  // a byte or two: no call for them
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\r';
  at[line.size() + 1] = '\n';
  file.end += size;
}
