// The one way the process ends. A chain of exit procedures runs at every end;
// each procedure that wants the chain to go on puts its predecessor back as the
// current one before it returns.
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

// The program's name that begins a run-time error's report on standard
// error ("tavorin: run-time error 101: ..."), as every other line there begins.
void NameRuntimeReports(std::string_view program);

// What the units that own the console register, so that every end settles it
// without this unit knowing them: the terminal's input settings come back
// before the exit chain runs; buffered output goes out after it (or is
// dropped when an exit procedure fails in its turn); a run-time error is
// reported even after output was lost.
struct ConsoleEndHooks {
  void (*restore_input)() = nullptr;
  void (*flush_output)() = nullptr;
  void (*discard_output)() = nullptr;
  void (*clear_output_failure)() = nullptr;
};
void SetRestoreInputHook(void (*restore_input)());
void SetOutputHooks(void (*flush_output)(), void (*discard_output)(), void (*clear_output_failure)());
