// The one bulk copy of text from a reader to a writer (platform/text_reader,
// platform/text_writer): lines held whole that end in CR LF and fit 255 bytes
// go as they stand, many at once; every other line goes as ReadTextLine reads
// it and WriteTextLine writes it.
#pragma once

#include <cstdint>

#include "platform/text_reader.h"
#include "platform/text_writer.h"

// Writes every remaining line of `from` to `to`, as WriteTextLine(to,
// ReadTextLine(from).view()) line by line would.
void CopyTextLines(TextReader& from, TextWriter& to);
// The same, but stops before the first line longer than 255 bytes, which is
// not written; returns its number (1 for the first line read here), or 0 when
// every line was copied. `copied`, when given, gets how many lines were.
std::int64_t CopyTextLinesUpToLongLine(TextReader& from, TextWriter& to, std::int64_t* copied = nullptr);
