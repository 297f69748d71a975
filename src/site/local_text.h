// Text that the operator writes for the article (the body, the signature,
// the organisation, the article to cancel, FULLNAME), in the operator's
// encoding. In a UTF-8 locale each line that is valid UTF-8 and holds a
// character beyond ASCII is converted to Shift-JIS as it is read, and each
// character without a JIS X 0208 form is sent as U+3013 with one warning on
// standard error; any other line is Shift-JIS already and stays as it is.
// Outside a UTF-8 locale nothing is converted. File names are never text of
// this kind: they stay in the host's encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "base/short_text.h"

// After OpenTextForReading: the file's lines are read as the operator's
// text, and a Ctrl-Z in it may end it only at its end (end_mark_at_end).
void ReadAsLocalText(TextFile& file);

// A value of the environment, such as FULLNAME, read as the operator's text;
// `name` names it in a warning. Not cut: the caller measures it.
std::string LocalTextValue(std::string_view value, std::string_view name);

// The warning for a character sent as U+3013, without the program name:
// "<source> line <n>: U+1F600 has no JIS X 0208 character, sent as U+3013".
std::string MissingCharacterWarning(std::string_view source, std::int64_t line, char32_t c);
