// A Ctrl-Z with text after it in a file or a pipe the run reads: the text
// would end there and the rest be lost, so the run is refused instead, before
// anything is queued. On the console (Shift-JIS):
//   tavorin: body.txt の 3 行目の Ctrl-Z の後にまだテキストがあります.
//   tavorin: end
// and on standard error the Linux path:
//   tavorin: /home/op/body.txt line 3: text after Ctrl-Z (0x1A), which ends a file only at its end
// The run ends with exit status 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// From now on every text file and pipe read is held to this rule.
void RefuseTextAfterEndMarks();

// The console line after the program name, for the file (empty: standard input).
std::string TextAfterEndMarkRefusal(std::string_view dos_path, std::int64_t line);
