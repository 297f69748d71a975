// Converted text into a file: a line in ISO-2022-JP, or a header line with its
// Japanese runs as encoded-words, each ended by CR LF.
#pragma once

#include "base/short_text.h"
#include "platform/text_file.h"

// Writes SjisToJis(line) and CR LF.
void WriteJisLine(TextFile& file, const ShortText& line);
// Writes EncodeHeaderText(header, charset) and CR LF.
void WriteEncodedHeader(TextFile& file, const ShortText& header, const ShortText& charset);
