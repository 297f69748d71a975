// The one bulk copy of text from a reader to a writer (dos/text_reader,
// dos/text_writer): lines held whole that end in CR LF and fit 255 bytes
// go as they stand, many at once; every other line goes as ReadTextLine reads
// it and WriteTextLine writes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/text_reader.h"
#include "dos/text_writer.h"

// Writes the remaining lines of `from` to `to`, as WriteTextLine(to,
// ReadTextLine(from).view()) line by line would, but stops before the first
// line longer than 255 bytes, which is not written; returns its number (1 for
// the first line read here), or 0 when every line was copied. `copied`, when
// given, gets how many lines were.
// With `control_byte` given, it also stops the same way before the first line
// that holds a byte no article line may (base/control_bytes) and sets
// *control_byte to that byte; to -1 when it stopped for another reason or
// not at all.
std::int64_t CopyTextLinesUpToLongLine(TextReader& from, TextWriter& to, std::int64_t* copied = nullptr,
                                       int* control_byte = nullptr);

// Says whether a line may be copied (as the reader gives it, converted where
// its converter takes it); false stops the copy before the line.
struct LineCheck {
  bool (*accepts)(std::string_view line, void* context) = nullptr;
  void* context = nullptr;
};
// CopyTextLinesUpToLongLine that also stops before the first line `check`
// refuses, which is not written, and returns its number.
std::int64_t CopyCheckedTextLines(TextReader& from, TextWriter& to, const LineCheck& check,
                                  std::int64_t* copied = nullptr, int* control_byte = nullptr);
