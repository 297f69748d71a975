// Lines of any length in ISO-2022-JP. SjisToJis holds its result in 255
// bytes, and a line near that length, or one with many two-byte runs, would
// lose its end. Here a line is converted in pieces, each by SjisToJis, so the
// conversion rules stay in one place, and nothing is lost.
#pragma once

#include <string>
#include <string_view>

#include "jtext/sjis_to_jis.h"

// The whole line converted. Pieces are split before a one-byte character
// where possible, and then join to exactly what one conversion would give;
// otherwise between two two-byte characters, where the joined form leaves and
// re-enters two-byte mode. The result ends in one-byte mode, also where the
// line's own escape sequences would leave it in two-byte mode (see SjisToJis). `substituted`,
// when given, gets the codes sent as 〓 appended, each once.
std::string SjisToJisWhole(std::string_view line, JisSubstitutions* substituted = nullptr);

// Where the piece of `line` that starts at `from` (the start of a character)
// ends, for converting or encoding a long text in pieces: the end of the line
// when it is near; otherwise the last character start within `window` bytes,
// preferring one before a one-byte character below 0x80 (with `blanks_break`
// false, not before a space or tab, which a header keeps inside the
// encoded-word between two Japanese words), then the boundary between two
// two-byte characters. A voiced-sound mark (DE, DF) is never cut from the
// character before it.
std::size_t PieceEnd(std::string_view line, std::size_t from, std::size_t window, bool blanks_break = true);
