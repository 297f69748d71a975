// Converted text into a file: a line in ISO-2022-JP, or a header line with its
// Japanese runs as encoded-words, each ended by CR LF. `substituted`, when
// given, gets the Shift-JIS codes sent as 〓 appended (see SjisToJis).
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"
#include "jtext/sjis_to_jis.h"
#include "platform/text_file.h"

// Writes SjisToJis(line) and CR LF.
void WriteJisLine(TextFile& file, const ShortText& line, JisSubstitutions* substituted = nullptr);
// Writes `ascii_prefix`, the line converted whole (SjisToJisWhole: nothing is
// cut, and the line ends in one-byte mode), and CR LF.
void WriteWholeJisLine(TextFile& file, std::string_view ascii_prefix, const ShortText& line,
                       JisSubstitutions* substituted = nullptr);
// What WriteWholeJisLine writes, without the CR LF.
std::string WholeJisLine(std::string_view ascii_prefix, const ShortText& line,
                         JisSubstitutions* substituted = nullptr);
// Writes EncodeHeaderText(header, charset) and CR LF.
void WriteEncodedHeader(TextFile& file, const ShortText& header, const ShortText& charset);
