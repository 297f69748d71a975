// Number texts and byte-wise text tests. Nothing here knows Shift-JIS: the
// second byte of a two-byte character is just another byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_text.h"

// The decimal value in exactly `width` characters: zeros in front, or only
// the last `width` digits when it is longer (123 in width 2 gives 23).
ShortText ZeroPadded(std::uint16_t value, std::uint16_t width);
ShortText NumberText(std::uint16_t value);

bool StartsWith(const ShortText& text, const ShortText& prefix);

// A single left-to-right scan that never steps back: after a partial match
// breaks off, matching restarts at the next byte, not inside the partial match.
// So "aab" does not contain "ab". The site files' name lookups rely on it.
bool ContainsText(const ShortText& text, const ShortText& pattern);

ShortText LowerAscii(ShortText text);
ShortText UpperAscii(ShortText text);

// A value from a command line as a report shows it: in double quotes, each
// control byte (below 0x20, and 0x7F) as \xNN, so the report stays one line.
std::string QuotedValue(std::string_view value);
