#include "dos/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <new>

#include "os/stderr_report.h"

namespace {

ExitProc g_exit_proc = nullptr;
int g_exit_code = 0;
bool g_runtime_error = false;
bool g_ending = false;
ConsoleEndHooks g_hooks;
// "<program>: " before a run-time error's report; held without the heap,
// which may be what ran out.
char g_report_name[64] = "";

void Call(void (*hook)()) {
  if (hook) hook();
}

void RunExitChain() {
  while (g_exit_proc != nullptr) {
    ExitProc proc = g_exit_proc;
    g_exit_proc = nullptr;
    proc();
  }
}

[[noreturn]] void Finish(int code, std::string_view report) {
  if (g_ending) {
    // An exit procedure failed in its turn: stop without running the chain again.
    Call(g_hooks.discard_output);
    _exit(code);
  }
  g_ending = true;
  g_exit_code = code;
  Call(g_hooks.restore_input);
  RunExitChain();
  Call(g_hooks.flush_output);
  if (!report.empty()) {
    if (g_report_name[0] != '\0') {
      ssize_t ignored = write(2, g_report_name, std::strlen(g_report_name));
      (void)ignored;
    }
    ReportToStandardError(report);
  }
  std::exit(code);  // not _exit: libraries loaded into the process get their clean-up
}

void OnTerminate() {
  // An allocation failure is run-time error 203 (heap overflow); anything
  // else escaping is a program fault.
  try {
    std::exception_ptr e = std::current_exception();
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    RaiseRuntimeError(203, "run-time error 203: out of memory");
  } catch (...) {
  }
  RaiseRuntimeError(204, "run-time error 204: unexpected program fault");
}

}  // namespace

ExitProc CurrentExitProc() { return g_exit_proc; }
void SetExitProc(ExitProc proc) { g_exit_proc = proc; }
int EndingExitCode() { return g_exit_code; }
bool EndingIsRuntimeError() { return g_runtime_error; }

void EndProcess(int code) {
  g_runtime_error = false;
  Finish(code, {});
}

void RaiseRuntimeError(int code, std::string_view report) {
  if (!g_ending) g_runtime_error = true;
  Call(g_hooks.clear_output_failure);
  Finish(code, report);
}

void PrepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::set_terminate(OnTerminate);
}

void NameRuntimeReports(std::string_view program) {
  const std::size_t n = std::min(program.size(), sizeof g_report_name - 3);
  std::memcpy(g_report_name, program.data(), n);
  std::memcpy(g_report_name + n, ": ", 3);
}

void SetRestoreInputHook(void (*restore_input)()) { g_hooks.restore_input = restore_input; }

void SetOutputHooks(void (*flush_output)(), void (*discard_output)(), void (*clear_output_failure)()) {
  g_hooks.flush_output = flush_output;
  g_hooks.discard_output = discard_output;
  g_hooks.clear_output_failure = clear_output_failure;
}
