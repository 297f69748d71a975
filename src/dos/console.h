// Standard output, the console: Shift-JIS lines ending in
// CR LF. Every line is handed to the operating system when it ends, so the
// operator sees progress at once and output keeps its order with the exit hook.
#pragma once

#include <string_view>

void ConsoleWrite(std::string_view text);
void ConsoleEndLine();

template <typename... Pieces>
void ConsoleLine(const Pieces&... pieces) {
  (ConsoleWrite(std::string_view(pieces)), ...);
  ConsoleEndLine();
}

// A line of Shift-JIS text shown for the operator to read, such as a
// preview of a message: in a UTF-8 locale it arrives in UTF-8 also in a file
// or a pipe.
void ConsoleTextLine(std::string_view sjis);

// A site whose text is UTF-8 reads its console in UTF-8 wherever the lines
// go (a terminal, a file, a pipe, cron's mail): every line from here on is
// converted and ends in LF, as on a UTF-8 terminal. Off, a terminal in a
// UTF-8 locale still gets UTF-8 and anything else the Shift-JIS bytes.
void SetUtf8Console(bool on);

// One line, "<first><second>", handed to the operating system at once; a
// failed write is returned (its errno, 0 when written) instead of ending the
// process, and the rest of the run's output is dropped.
int ConsoleLineOrErrno(std::string_view first, std::string_view second);

// Hands buffered output to the operating system; a failure is a run-time error.
void ConsoleFlush();

// Used only while the process ends: failures are ignored there.
void ConsoleClearFailure();
void ConsoleFlushAtEnd();
void ConsoleDiscard();
