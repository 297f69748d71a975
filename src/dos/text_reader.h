// Reading the site's text files: lines of at most 255 bytes (the rest of a
// longer line is skipped), ended by CR, CR LF or LF; Ctrl-Z ends the text
// (see end_mark_at_end). A UTF-8 byte-order mark at the start of a file is
// skipped. An empty path is standard input. A failed read after opening ends
// the process with its run-time error, so callers never see one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/line_scan.h"
#include "base/short_text.h"
#include "base/utf8_sequence.h"
#include "os/directory.h"

struct TextReader;

// Turns one line read, which holds a byte of 0x80 or above, into the line the
// reader gets: returns true with `out` set, or false to keep the line as read.
// It sees the line whole (up to kConvertedLineInput bytes) before any cut,
// and file.line_number is the line's number.
using LineConverter = std::function<bool(std::string_view line, const TextReader& file, std::string& out)>;
inline constexpr std::size_t kConvertedLineInput = 3 * 255 + 3;

// The reading state. TextReader owns the descriptor: it closes itself when it
// goes (a reader abandoned on a failure or a retry leaks nothing), and a move
// hands the descriptor over.
struct TextReaderState {
  bool is_open = false;
  int fd = -1;
  bool standard = false;     // standard input: never closed
  std::string host_path;     // for reports
  std::unique_ptr<char[]> buffer;
  std::size_t begin = 0;     // next byte
  std::size_t end = 0;       // end of the bytes held
  bool input_done = false;   // the operating system has no more bytes
  bool text_ended = false;   // a Ctrl-Z was met
  bool skip_lf = false;      // the last line ended with CR; a following LF belongs to it
  bool at_start = false;     // nothing read yet, a byte-order mark may come
  bool typed = false;        // standard input from a terminal, where Ctrl-Z ends the text
  // Set by the caller after opening when a Ctrl-Z may end the text only at
  // its end (the operator's files and pipes): at a Ctrl-Z the rest of a file
  // or a pipe is read to tell whether text follows it (see base/end_mark).
  // Typed text ends at any Ctrl-Z.
  bool end_mark_at_end = false;
  // With end_mark_at_end: the number of the Ctrl-Z's line when text follows
  // it, else 0. The text ends at the Ctrl-Z all the same; the caller refuses it.
  std::int64_t text_after_end_mark = 0;
  // With end_mark_at_end, for the line of a Ctrl-Z with text after it: of a
  // regular file (read_again) the lines are counted then, by reading it again
  // up to the Ctrl-Z; of a pipe, `passed` counts the lines of every buffer used up.
  bool read_again = false;
  std::uint64_t buffer_offset = 0;  // where in the file buffer[0] is
  LineCount passed;
  std::string name;          // the path as the caller gave it, "standard input" for ""
  // Set by the caller after opening, for text in the operator's encoding;
  // ReadTextLine and the copies hand it every line that holds a byte of 0x80
  // or above.
  LineConverter convert = nullptr;
  // Set with `convert` when it takes UTF-8 lines only and refuses every line
  // whose first byte of 0x80 or above begins no well-formed character
  // (Utf8SequenceLength in base/utf8_sequence.h is 0 there): such a line, a
  // Shift-JIS line as a rule, is then kept as read without a call.
  bool convert_utf8_only = false;
  std::int64_t line_number = 0;  // lines read so far, counted while `convert` is set
  std::string converted;         // the converter's output, kept for its capacity
};

struct TextReader : TextReaderState {
  TextReader() = default;
  ~TextReader();
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
};

FileIdentity IdentityOfOpenText(const TextReader& file);

// Returns false with the errno in *err when the operating system refuses.
bool OpenTextForReading(TextReader& file, std::string_view dos_path, int* err);
// The regular file `name` in `dir` (a link is refused, ELOOP; a FIFO, device
// or directory too, EINVAL, without waiting for a writer), read from its
// first byte: a byte-order mark there is text.
bool OpenTextForReading(TextReader& file, const Directory& dir, const std::string& name, int* err);
// Closes; a refused close returns false.
bool CloseText(TextReader& file, int* err);
// A refused close is a failure of the reading and ends the process with the
// run-time read error.
void CloseAfterReading(TextReader& file);

// True at the end of the bytes or at a Ctrl-Z. Asked once or twice for every
// line read, so the common case (a byte held that is no Ctrl-Z) is answered
// inline; everything else goes to TextAtEndOfHeldBytes.
bool TextAtEndOfHeldBytes(TextReader& file);
inline bool TextAtEnd(TextReader& file) {
  if (file.is_open && !file.text_ended && !file.skip_lf && file.begin < file.end &&
      file.buffer[file.begin] != 0x1A) {
    return false;
  }
  return TextAtEndOfHeldBytes(file);
}

ShortText ReadTextLine(TextReader& file);
// The same, and *longer tells whether the line held more than 255 bytes (the
// rest was skipped).
ShortText ReadTextLine(TextReader& file, bool* longer);
// ReadTextLine without its copy: a line held whole in the reader's buffer
// is given where it lies there (until the next call on the reader); any
// other line, and every line of a reader with a converter, is read into
// `spare` by ReadTextLine and given from there.
std::string_view ReadTextLineInPlace(TextReader& file, ShortText& spare);
// One whole line of up to `limit` bytes; *longer as above, for `limit`.
std::string ReadLongTextLine(TextReader& file, std::size_t limit, bool* longer);
// Reads to the end and returns how many lines ReadTextLine would have given.
std::int64_t CountTextLines(TextReader& file);

// Whether the reader's converter is asked about the line [p, stop): it holds
// a byte of 0x80 or above, and for a converter of UTF-8 only the first such
// byte begins a character (the converter would refuse the line otherwise).
// For the readers here and the bulk copy (dos/text_copy).
inline bool ConverterTakes(const TextReader& file, const char* p, const char* stop) {
  if (!file.convert) return false;
  const char* high = FindHighByte(p, stop);
  return high != stop && (!file.convert_utf8_only || Utf8SequenceLength(high, stop) != 0);
}
