// The warning for a character that has no JIS X 0208 code and was sent as 〓:
// one line for standard error for each such character, naming where the
// operator wrote it. A warning is no error: the message is still queued.
//   tavorin: warning: \home\SIGNATUR line 2: Shift-JIS 0xFA40 has no JIS X 0208 character, sent as U+3013
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jtext/sjis_to_jis.h"
#include "voice/reporter.h"

// The shape of every such warning, without the program name and with the
// bytes as given: "<source> line <n>: <character> has no JIS X 0208
// character, sent as U+3013".
std::string NoJisCharacterText(std::string_view source, std::int64_t line, std::string_view character);

// The line, ASCII only: a byte of `program` or `source` outside printable
// ASCII is written as \xNN. `character` names what was replaced
// ("Shift-JIS 0xFA40").
std::string SubstitutionWarning(std::string_view program, std::string_view source, std::int64_t line,
                                std::string_view character);

// "Shift-JIS 0xFA40" for a pair, "Shift-JIS 0x82" for a single byte.
std::string ShiftJisCodeName(std::uint16_t code);

// One warning for every code in `substituted`, under the run's program name.
void WarnSubstitutions(std::string_view source, std::int64_t line, const JisSubstitutions& substituted,
                       Reporter& reporter);
