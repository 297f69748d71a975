// Converted lines into a file: the ASCII prefix a line is queued with (the
// article's "N"), the line in ISO-2022-JP (SjisToJis: whole, ending in
// one-byte mode), and CR LF. `substituted`, when given, gets the Shift-JIS
// codes sent as 〓 appended.
#pragma once

#include <string>
#include <string_view>

#include "jtext/sjis_to_jis.h"
#include "dos/text_writer.h"

// Returns the bytes written before the CR LF.
std::size_t WriteWholeJisLine(TextWriter& file, std::string_view ascii_prefix, std::string_view line,
                              JisSubstitutions* substituted = nullptr);
// What WriteWholeJisLine writes, without the CR LF.
std::string WholeJisLine(std::string_view ascii_prefix, std::string_view line,
                         JisSubstitutions* substituted = nullptr);
