// A Ctrl-Z with text after it in a file or a pipe the run reads: the text
// would end there and the rest be lost, so the run is refused instead, before
// anything is queued. The reader notes it (TextReader::text_after_end_mark);
// the unit that read the file returns the refusal, and main prints it and
// ends with exit status 1. On the console (Shift-JIS):
//   tavorin: body.txt の 3 行目の Ctrl-Z の後にまだテキストがあります.
//   tavorin: end
// and on standard error the Linux path:
//   tavorin: /home/op/body.txt line 3: text after Ctrl-Z (0x1A), which ends a file only at its end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/text_reader.h"

struct EndMarkRefusal {
  std::string dos_path;   // the file as the run named it; empty: standard input
  std::string host_path;  // its Linux path, "standard input" for standard input
  std::int64_t line = 0;  // the Ctrl-Z's line; 0: no refusal
  explicit operator bool() const { return line != 0; }
  // The console line after the program name.
  std::string RefusalLine() const;
  // The line for standard error, under `program`.
  std::string Report(std::string_view program) const;
};

// What `file` (read with end_mark_at_end) says of text after a Ctrl-Z: no
// refusal when there was none.
EndMarkRefusal EndMarkRefusalOf(const TextReader& file);

// The console line after the program name, for the file (empty: standard input).
std::string TextAfterEndMarkRefusal(std::string_view dos_path, std::int64_t line);
