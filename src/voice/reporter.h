// What a run tells while it works, as it happens: lines for the operator on
// the console and lines on standard error (warnings, a note that the run
// waits). main owns the one that writes them, each line at once and in
// order on its stream; every unit below main is handed it and prints
// nothing itself. The decision a unit takes is no such line: it goes up in
// the unit's verdict.
#pragma once

#include <string_view>

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A whole console line in Shift-JIS (the program name in front as the
  // line needs), as the console writes it.
  virtual void Say(std::string_view line) = 0;
  // A line of Shift-JIS text shown for the operator to read, such as a
  // preview of a message (dos/console's ConsoleTextLine).
  virtual void Show(std::string_view sjis) = 0;
  // A whole line for standard error, in ASCII.
  virtual void Warning(std::string_view line) = 0;
};
