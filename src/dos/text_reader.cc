#include "dos/text_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/end_mark.h"
#include "base/line_scan.h"
#include "dos/console.h"
#include "dos/dos_path.h"
#include "dos/io_failure.h"
#include "dos/process_end.h"
#include "dos/terminal.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

void Reset(TextReader& file) {
  file.is_open = false;
  file.fd = -1;
  file.standard = false;
  file.begin = file.end = 0;
  file.input_done = file.text_ended = file.skip_lf = false;
  file.at_start = false;
  file.typed = false;
  file.end_mark_at_end = false;
  file.text_after_end_mark = 0;
  file.read_again = false;
  file.buffer_offset = 0;
  file.passed = {};
  file.name.clear();
  file.convert = nullptr;
  file.convert_utf8_only = false;
  file.line_number = 0;
}

// Reads what the operating system has, at most `size` bytes; 0 at the end.
std::size_t ReadInto(TextReader& file, char* at, std::size_t size) {
  std::size_t got = 0;
  int err = 0;
  if (!ReadSome(file.fd, at, size, &got, &err)) FailIo(IoOperation::kRead, err, file.host_path);
  return got;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// At the first bytes of the input: steps over a UTF-8 byte-order mark, even
// one that a pipe hands over in pieces.
void SkipByteOrderMark(TextReader& file) {
  file.at_start = false;
  while (file.end < 3 && std::memcmp(file.buffer.get(), kByteOrderMark, file.end) == 0) {
    std::size_t n = ReadInto(file, file.buffer.get() + file.end, kBufferSize - file.end);
    if (n == 0) {
      file.input_done = true;
      return;
    }
    file.end += n;
  }
  if (file.end >= 3 && std::memcmp(file.buffer.get(), kByteOrderMark, 3) == 0) file.begin = 3;
}

// Fill once the bytes held are used up.
[[gnu::noinline]] bool Refill(TextReader& file) {
  while (file.begin >= file.end) {
    if (file.input_done) return false;
    // The line of a Ctrl-Z with text after it is told: of a pipe, the lines of every buffer are counted.
    if (file.end_mark_at_end && !file.typed && !file.read_again) {
      CountLineEnds(file.buffer.get(), file.buffer.get() + file.end, file.passed);
    }
    file.buffer_offset += file.end;
    file.begin = 0;
    file.end = ReadInto(file, file.buffer.get(), kBufferSize);
    if (file.end == 0) {
      file.input_done = true;
      return false;
    }
    if (file.at_start) SkipByteOrderMark(file);
  }
  return true;
}

// Makes at least one byte available unless the input is done.
inline bool Fill(TextReader& file) { return file.begin < file.end || Refill(file); }

// The number of the line that the byte at `offset` of a regular file is on,
// counted by reading the file again from its start.
std::int64_t LineOfByte(TextReader& file, std::uint64_t offset) {
  LineCount count;
  char chunk[16 * 1024];
  for (std::uint64_t at = 0; at < offset;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, offset - at));
    std::size_t got = 0;
    int err = 0;
    if (!ReadSomeAt(file.fd, at, chunk, want, &got, &err)) FailIo(IoOperation::kRead, err, file.host_path);
    if (got == 0) break;  // cut meanwhile
    CountLineEnds(chunk, chunk + got, count);
    at += got;
  }
  return count.lines + 1;
}

// At a Ctrl-Z (file.begin): the text ends. Of a file or a pipe the rest is
// read to its end; text there is noted with the Ctrl-Z's line.
[[gnu::noinline]] void MeetEndMark(TextReader& file) {
  file.text_ended = true;
  if (!file.end_mark_at_end || file.typed) return;
  const std::uint64_t mark_at = file.buffer_offset + file.begin;
  std::int64_t line = 0;
  if (!file.read_again) {
    LineCount count = file.passed;
    CountLineEnds(file.buffer.get(), file.buffer.get() + file.begin, count);
    line = count.lines + 1;
  }
  std::size_t from = file.begin + 1;
  for (;;) {
    const char* stop = file.buffer.get() + file.end;
    if (FindTextAfterEndMark(file.buffer.get() + from, stop) != stop) {
      file.text_after_end_mark = file.read_again ? LineOfByte(file, mark_at) : line;
      break;
    }
    if (file.input_done) break;
    // What is held is used up: nothing reads the buffer once the text has ended.
    from = 0;
    file.buffer_offset += file.end;
    file.begin = 0;
    file.end = ReadInto(file, file.buffer.get(), kBufferSize);
    if (file.end == 0) file.input_done = true;
  }
  file.begin = file.end;
}

void RequireOpen(const TextReader& file) {
  if (!file.is_open) RaiseRuntimeError(104, "run-time error 104: read from a file not open for input");
}

}  // namespace

TextReader::~TextReader() {
  int ignored = 0;
  if (is_open && !standard) CloseFile(fd, &ignored);
}

TextReader::TextReader(TextReader&& other) noexcept : TextReaderState(std::move(other)) {
  other.is_open = false;
  other.fd = -1;
}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this == &other) return *this;
  int ignored = 0;
  if (is_open && !standard) CloseFile(fd, &ignored);
  TextReaderState::operator=(std::move(other));
  other.is_open = false;
  other.fd = -1;
  return *this;
}

FileIdentity IdentityOfOpenText(const TextReader& file) {
  if (!file.is_open) return {};
  return IdentityOfDescriptor(file.fd);
}

bool OpenTextForReading(TextReader& file, std::string_view dos_path, int* err) {
  Reset(file);
  // Not zeroed: only bytes read are ever looked at, and a small file touches
  // only the pages it needs.
  if (!file.buffer) file.buffer.reset(new char[kBufferSize]);
  if (dos_path.empty()) {
    ConsoleFlush();  // a prompt must be visible before the read waits
    file.fd = 0;
    file.standard = true;
    file.host_path = "standard input";
    file.typed = IsTerminal(0);
    BeginConsoleInput();
  } else {
    file.host_path = HostPath(dos_path);
    const int fd = OpenPathForReading(file.host_path, err);
    if (fd < 0) return false;
    file.fd = fd;
    file.read_again = IsRegularDescriptor(fd);
  }
  file.name = dos_path.empty() ? std::string_view("standard input") : dos_path;
  file.at_start = true;
  file.is_open = true;
  return true;
}

bool OpenTextForReading(TextReader& file, const Directory& dir, const std::string& name, int* err) {
  Reset(file);
  if (!file.buffer) file.buffer.reset(new char[kBufferSize]);
  const int fd = OpenRegularForReading(dir, name, nullptr, err);
  if (fd < 0) return false;
  file.fd = fd;
  file.host_path = dir.PathOf(name);
  file.name = file.host_path;
  file.is_open = true;
  return true;
}

bool CloseText(TextReader& file, int* err) {
  if (!file.is_open) {
    *err = EBADF;
    return false;
  }
  if (file.standard) EndConsoleInput();
  const bool ok = file.standard || CloseFile(file.fd, err);
  Reset(file);
  return ok;
}

void CloseAfterReading(TextReader& file) {
  int err = 0;
  std::string host_path = file.host_path;
  if (!CloseText(file, &err)) FailIo(IoOperation::kRead, err, host_path);
}

bool TextAtEndOfHeldBytes(TextReader& file) {
  RequireOpen(file);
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
std::size_t TakeLine(TextReader& file, char* out, std::size_t capacity, bool* longer = nullptr) {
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

// A line for a reader with a converter: taken whole up to what can still
// convert to 255 bytes, converted, then cut. Of a line taken in part, the
// piece of a character at the end is left out of the conversion.
// Out of line: the plain readers stay as small as they were.
// *longer, when given, tells whether the line, converted, held more than fits.
[[gnu::noinline]] ShortText ReadConvertedLine(TextReader& file, std::string_view prefix, bool* longer) {
  ShortText result = ShortText::Truncating(prefix);  // a DOS line: its first 255 bytes
  if (TextAtEnd(file)) return result;
  char raw[kConvertedLineInput];
  bool raw_longer = false;
  std::string_view line(raw, TakeLine(file, raw, sizeof raw, &raw_longer));
  ++file.line_number;
  std::string_view whole = line;
  if (line.size() == sizeof raw) whole.remove_suffix(PartialUtf8Tail(line));
  if (ConverterTakes(file, whole.data(), whole.data() + whole.size()) &&
      file.convert(whole, file, file.converted)) {
    line = file.converted;
  }
  if (longer) *longer = raw_longer || prefix.size() + line.size() > ShortText::kCapacity;
  result.Append(line);
  return result;
}

// The line read in place, in the caller's result: each reader returns one
// named line only, so the 256 bytes are never copied on the way out.
[[gnu::always_inline]] inline ShortText ReadPlainLine(TextReader& file, std::string_view prefix,
                                                     bool* longer = nullptr) {
  ShortText line = ShortText::Truncating(prefix);  // a DOS line: its first 255 bytes
  if (TextAtEnd(file)) return line;
  std::size_t at = line.size();
  line.SetSize(at + TakeLine(file, line.MutableData() + at, ShortText::kCapacity - at, longer));
  return line;
}

}  // namespace

ShortText ReadTextLine(TextReader& file) {
  return file.convert ? ReadConvertedLine(file, {}, nullptr) : ReadPlainLine(file, {});
}

ShortText ReadTextLine(TextReader& file, bool* longer) {
  *longer = false;
  return file.convert ? ReadConvertedLine(file, {}, longer) : ReadPlainLine(file, {}, longer);
}

std::string_view ReadTextLineInPlace(TextReader& file, ShortText& spare) {
  if (!file.convert && file.is_open && !file.text_ended && !file.skip_lf && file.begin < file.end) {
    const char* p = file.buffer.get() + file.begin;
    const char* stop = file.buffer.get() + file.end;
    const char* e = FindLineEnd(p, stop);
    // Ended by LF, or by CR with the byte after it held: no cut, no Ctrl-Z, no read.
    if (e != stop && e - p <= static_cast<std::ptrdiff_t>(ShortText::kCapacity) &&
        (*e == '\n' || (*e == '\r' && e + 1 != stop))) {
      const char* next = e + 1;
      if (*e == '\r' && *next == '\n') ++next;
      file.begin = static_cast<std::size_t>(next - file.buffer.get());
      return std::string_view(p, static_cast<std::size_t>(e - p));
    }
  }
  spare = ReadTextLine(file);
  return spare.view();
}

std::string ReadLongTextLine(TextReader& file, std::size_t limit, bool* longer) {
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
  if (!*longer && ConverterTakes(file, line.data(), line.data() + line.size()) &&
      file.convert(line, file, file.converted)) {
    return file.converted;
  }
  return std::string(line);
}

std::int64_t CountTextLines(TextReader& file) {
  RequireOpen(file);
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
