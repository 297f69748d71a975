// Text files of the site: lines of at most 255 bytes on
// reading (the rest of a longer line is skipped), ended by CR, CR LF or LF;
// Ctrl-Z ends the text (see TextAfterEndMark); every line written ends with CR LF. A UTF-8
// byte-order mark at the start of a file is skipped. An empty path is
// standard input (for reading). A failed read or write after opening ends the
// process with its run-time error, so callers never see one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/line_scan.h"
#include "base/short_text.h"
#include "platform/directory.h"

enum class FileMode { kClosed, kRead, kWrite };

// How a file is created for writing (always a regular file, never through a
// symbolic link, never a FIFO or device).
struct CreateOptions {
  bool exclusive = false;       // fail when the name exists (claims a name)
  bool durable = false;         // on disk (fsync) before the close reports success
  bool temporary = false;       // removed when a write to it fails: nothing waits for half of it
  bool private_mode = false;    // readable and writable by its owner alone (0600), whatever the umask
  bool shared_read_only = false;  // with exclusive: 0644 whatever the umask; only its owner may change it
};

struct TextFile;

// Turns one line read, which holds a byte of 0x80 or above, into the line the
// reader gets: returns true with `out` set, or false to keep the line as read.
// It sees the line whole (up to kConvertedLineInput bytes) before any cut,
// and file.line_number is the line's number.
using LineConverter = bool (*)(std::string_view line, const TextFile& file, std::string& out);
inline constexpr std::size_t kConvertedLineInput = 3 * 255 + 3;

struct TextFile {
  FileMode mode = FileMode::kClosed;
  int fd = -1;
  bool standard = false;     // standard input or output: never closed
  bool durable = false;
  bool temporary = false;
  std::string host_path;     // for reports
  int at_dir = -1;           // writing: the directory it was created in (a descriptor of its own), or -1
  std::string at_name;       // its name there
  std::unique_ptr<char[]> buffer;
  std::size_t begin = 0;     // reading: next byte; writing: unused
  std::size_t end = 0;       // reading: end of the bytes held; writing: bytes held
  bool input_done = false;   // the operating system has no more bytes
  bool text_ended = false;   // a Ctrl-Z was met
  bool skip_lf = false;      // the last line ended with CR; a following LF belongs to it
  bool at_start = false;     // reading: nothing read yet, a byte-order mark may come
  bool typed = false;        // reading: standard input from a terminal, where Ctrl-Z ends the text
  // Reading: set by the caller after opening when a Ctrl-Z may end the text
  // only at its end (the operator's files and pipes; see TextAfterEndMark).
  bool end_mark_at_end = false;
  LineCount passed;          // reading, with end_mark_at_end and a handler: the lines of the buffers used up
  std::string name;          // reading: the path as the caller gave it, "standard input" for ""
  // Reading: set by the caller after opening, for text in the operator's
  // encoding; ReadTextLine and the copies hand it
  // every line that holds a byte of 0x80 or above.
  LineConverter convert = nullptr;
  // Set with `convert` when it takes UTF-8 lines only and refuses every line
  // whose first byte of 0x80 or above begins no well-formed character
  // (Utf8SequenceLength in base/utf8_sequence.h is 0 there): such a line, a
  // Shift-JIS line as a rule, is then kept as read without a call.
  bool convert_utf8_only = false;
  std::int64_t line_number = 0;  // lines read so far, counted while `convert` is set
  std::string converted;         // the converter's output, kept for its capacity
};

// Called when a Ctrl-Z of a file or a pipe read with end_mark_at_end has text
// after it (see base/end_mark), with the number of the Ctrl-Z's line; it may
// end the process. If it returns, the text ends at the Ctrl-Z. Without a
// handler, for other files and for text typed at a terminal, every Ctrl-Z
// ends the text.
using TextAfterEndMark = void (*)(const TextFile& file, std::int64_t line);
void SetTextAfterEndMarkHandler(TextAfterEndMark handler);

// Which file an open file is (its device and inode), to tell whether a name
// still leads to the file a run made; `known` is false when it cannot be found.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool known = false;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOfOpenText(const TextFile& file);

// Each returns false with the errno in *err when the operating system refuses.
bool OpenTextForReading(TextFile& file, std::string_view dos_path, int* err);
bool CreateTextForWriting(TextFile& file, std::string_view dos_path, const CreateOptions& options,
                          int* err);
// The same for the file `name` in `dir`, created and (a temporary after a
// failed write) removed through the directory's descriptor.
bool CreateTextForWriting(TextFile& file, const Directory& dir, const std::string& name,
                          const CreateOptions& options, int* err);
// Flushes, makes durable when asked, and closes. A failed flush of buffered
// text is a write failure (run-time error 101 and its kin), whatever the
// buffer size; a refused sync or close returns false.
bool CloseText(TextFile& file, int* err);
// For a file that was only read: a refused close is a failure of the reading
// and ends the process with the run-time read error.
void CloseAfterReading(TextFile& file);

// True at the end of the bytes or at a Ctrl-Z. Asked once or twice for every
// line read, so the common case (a byte held that is no Ctrl-Z) is answered
// inline; everything else goes to TextAtEndOfHeldBytes.
bool TextAtEndOfHeldBytes(TextFile& file);
inline bool TextAtEnd(TextFile& file) {
  if (file.mode == FileMode::kRead && !file.text_ended && !file.skip_lf && file.begin < file.end &&
      file.buffer[file.begin] != 0x1A) {
    return false;
  }
  return TextAtEndOfHeldBytes(file);
}

ShortText ReadTextLine(TextFile& file);
// The same, and *longer tells whether the line held more than 255 bytes (the
// rest was skipped).
ShortText ReadTextLine(TextFile& file, bool* longer);
// One whole line of up to `limit` bytes; *longer as above, for `limit`.
std::string ReadLongTextLine(TextFile& file, std::size_t limit, bool* longer);
// Reads to the end and returns how many lines ReadTextLine would have given.
std::int64_t CountTextLines(TextFile& file);
// Writes every remaining line of `from` to `to`, as WriteTextLine(to,
// ReadTextLine(from).view()) line by line would.
void CopyTextLines(TextFile& from, TextFile& to);
// The same, but stops before the first line longer than 255 bytes, which is
// not written; returns its number (1 for the first line read here), or 0 when
// every line was copied. `copied`, when given, gets how many lines were.
std::int64_t CopyTextLinesUpToLongLine(TextFile& from, TextFile& to, std::int64_t* copied = nullptr);

void WriteTextLine(TextFile& file, std::string_view line);
// WriteTextLine of `prefix` followed by `line`, the same bytes as WriteText(prefix) then WriteTextLine(line).
void WriteTextLine(TextFile& file, std::string_view prefix, std::string_view line);
void WriteText(TextFile& file, std::string_view text);
