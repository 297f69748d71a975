// Bytes written as hexadecimal digits, for the lines that name a byte the tool
// refuses or could not send ("0x1B"), and bytes shown to a reader escaped
// ("\x1B") where they cannot be printed as they are.
#pragma once

#include <string>
#include <string_view>

// The two upper-case hex digits of `byte`: "1B".
std::string HexDigits(unsigned char byte);
// "0x" and the two digits: "0x1B".
std::string HexByte(unsigned char byte);
// Printable ASCII (0x20 to 0x7E, a backslash too, which DOS paths hold) as it
// is, every other byte as "\xNN".
std::string EscapedForDisplay(std::string_view bytes);
