// The one way the process ends. A chain of exit procedures runs at every end;
// each procedure that wants the chain to go on puts its predecessor back as the
// current one before it returns (the DOS run-time's ExitProc convention).
#pragma once

#include <string>
#include <string_view>

using ExitProc = void (*)();

ExitProc CurrentExitProc();
void SetExitProc(ExitProc proc);

// What the exit procedures may ask about the end in progress.
int EndingExitCode();
bool EndingIsRuntimeError();

// A deliberate end with a code (0, 1, 5 and the like): the chain runs, standard
// output is flushed and the process exits.
[[noreturn]] void EndProcess(int code);

// A run-time error: the chain runs, standard output is flushed, then the
// technical report goes to standard error and the process exits with `code`.
[[noreturn]] void RaiseRuntimeError(int code, std::string_view report);

// Called once at start-up: lets pipe and file-size failures surface as write
// errors instead of signals.
void PrepareProcess();
