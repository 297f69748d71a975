// The operator's terminal and locale. The tool speaks Shift-JIS; a terminal
// in a UTF-8 locale gets its lines converted to UTF-8 (typed text is converted
// back by the reader of the text, as every UTF-8 input is). While the tool
// reads the console, Ctrl-Z ends the input as the prompt says, instead of
// suspending the process.
#pragma once

#include <string>
#include <string_view>

// True when the locale (LC_ALL, else LC_CTYPE, else LANG: the first that is
// set and not empty) names UTF-8.
bool LocaleIsUtf8();
// True when `fd` is a terminal.
bool IsTerminal(int fd);
// True when `fd` is a terminal and the locale names UTF-8.
bool IsUtf8Terminal(int fd);

// Shift-JIS (CP932) to UTF-8; a byte that does not convert becomes "?".
std::string SjisToUtf8(std::string_view sjis);

// Switches the terminal on fd 0 to end input at Ctrl-Z (and never suspend);
// the settings come back at EndConsoleInput, at every end of the process and
// on a terminating signal.
void BeginConsoleInput();
void EndConsoleInput();
