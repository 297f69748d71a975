/*
 * Looks up error texts and prints one from an exit hook, which keeps its predecessor in
 * g_saved_exit_proc.
 */
#include "rterr/runtime_errors.h"

#include "dos/console.h"
#include "dos/process_end.h"
#include "voice/texts.h"

namespace {


ExitProc g_saved_exit_proc = nullptr;

}  // namespace

ShortText RuntimeErrorText(int code) {
  for (const RuntimeErrorEntry& entry : kRuntimeErrorTexts) {
    if (entry.code == code) return ShortText::Truncating(entry.text);
  }
  return {};
}

void InstallErrorReporter() {
  g_saved_exit_proc = CurrentExitProc();
  SetExitProc(RuntimeErrorReporter);
}

void RuntimeErrorReporter() {
  // Comes before the early return, so the chain also goes on after a normal end.
  SetExitProc(g_saved_exit_proc);
  if (!EndingIsRuntimeError()) return;
  ConsoleWrite(RuntimeErrorText(EndingExitCode()).view());
  ConsoleWrite("\r\n");
}
