// Text that the operator writes for the article (the body, the signature,
// the organisation, the article to cancel, FULLNAME), in the operator's
// encoding. In a UTF-8 locale each line that is valid UTF-8 and holds a
// character beyond ASCII is converted to Shift-JIS as it is read, and each
// character without a JIS X 0208 form is sent as U+3013 with one warning for
// standard error (through the Reporter handed in, as the line is read); any other line is Shift-JIS already and stays as it is.
// Outside a UTF-8 locale nothing is converted. File names are never text of
// this kind: they stay in the host's encoding.
//
// A site may name its encoding (UseSiteCharset), which then holds whatever
// the locale: Shift_JIS converts nothing; UTF-8 converts every line, and a
// byte that begins no well-formed character becomes U+3013 with a warning,
// the rest of the line still converted as UTF-8 (never read as Shift-JIS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/text_reader.h"
#include "base/short_text.h"
#include "voice/reporter.h"

// The encoding the site's text files are written in.
enum class SiteCharset { kByLocale, kUtf8, kShiftJis };

// The charset a site definition names, as the site gives it (letter case
// and "-" or "_" aside: UTF-8, UTF8, Shift_JIS, SJIS, CP932); an empty value
// is kByLocale. False for a name this program does not read.
bool ParseSiteCharset(std::string_view value, SiteCharset* charset);

// The refusal of a name ParseSiteCharset does not know, after the program
// name: ": NETWORK.DEF: tavorin.Charset EUC-JP is unknown (UTF-8 or Shift_JIS)".
std::string UnknownSiteCharsetReport(std::string_view value);

// Every later read of the operator's text follows `charset`.
void UseSiteCharset(SiteCharset charset);

// After OpenTextForReading: the file's lines are read as the operator's
// text, and a Ctrl-Z in it may end it only at its end (end_mark_at_end).
// The warnings go to `reporter`, which must outlive the reading.
void ReadAsLocalText(TextReader& file, Reporter& reporter);

// A value of the environment, such as FULLNAME, read as the operator's text;
// `name` names it in a warning. Not cut: the caller measures it.
std::string LocalTextValue(std::string_view value, std::string_view name, Reporter& reporter);

// The warning for a byte that begins no UTF-8 character (at `column`,
// 1-based), without the program name: "<source> line <n>: byte 12 (0xE9)
// begins no UTF-8 character, sent as U+3013".
std::string InvalidUtf8ByteWarning(std::string_view source, std::int64_t line, std::size_t column,
                                   unsigned char byte);

// The warning for a character sent as U+3013, without the program name:
// "<source> line <n>: U+1F600 has no JIS X 0208 character, sent as U+3013".
std::string MissingCharacterWarning(std::string_view source, std::int64_t line, char32_t c);
