// The operator's terminal. The tool speaks Shift-JIS; a terminal in a UTF-8
// locale gets its lines converted to UTF-8 and has typed text converted back.
// While the tool reads the console, Ctrl-Z ends the input as the prompt says,
// instead of suspending the process.
#pragma once

#include <string>
#include <string_view>

// True when `fd` is a terminal and the locale (LC_ALL, else LC_CTYPE, else
// LANG) names UTF-8.
bool IsUtf8Terminal(int fd);

// Shift-JIS (CP932) to UTF-8 and back; a byte that does not convert becomes "?".
std::string SjisToUtf8(std::string_view sjis);
// `carry` holds an incomplete UTF-8 sequence between calls.
std::string Utf8ToSjis(std::string_view utf8, std::string& carry);

// Switches the terminal on fd 0 to end input at Ctrl-Z (and never suspend);
// the settings come back at EndConsoleInput, at every end of the process and
// on a terminating signal.
void BeginConsoleInput();
void EndConsoleInput();
