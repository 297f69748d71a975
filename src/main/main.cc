// tavorin: composes one Usenet control message and queues it for the mailer.
// The units decide and main carries their verdicts out: it prints the fixed
// texts and every decision's lines and ends the process with the status that
// belongs to each verdict, a site definition that cannot be found or read
// included. Run-time I/O failures end the process where they happen (FailIo).
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "compose/cancel_check.h"
#include "compose/composer.h"
#include "config/site_definition.h"
#include "main/command_line.h"
#include "dos/console.h"
#include "os/environment.h"
#include "dos/process_end.h"
#include "os/stderr_report.h"
#include "rterr/runtime_errors.h"
#include "run/run_state.h"
#include "voice/program_name.h"
#include "voice/reporter.h"

namespace {

// What the units say while the run works: the console lines on standard
// output as the console writes them, each at once, and the warnings on
// standard error, each at once.
class ConsoleReporter final : public Reporter {
 public:
  void Say(std::string_view line) override { ConsoleLine(line); }
  void Show(std::string_view sjis) override { ConsoleTextLine(sjis); }
  void Warning(std::string_view line) override { ReportToStandardError(line); }
};

// A verdict's lines on the console, each after the program's name (whole
// for the queue writer's, its first 8 bytes for the others), and its reports
// on standard error.
void SayLines(const Verdict& verdict, const RunState& run) {
  const std::string_view program = verdict.names_program_whole ? run.ProgramWholeName.view() : run.ProgramName.view();
  for (const std::string& line : verdict.lines) ConsoleLine(program, line);
  for (const std::string& report : verdict.reports) ReportToStandardError(report);
}

[[noreturn]] void CarryOut(const Verdict& verdict, const RunState& run) {
  std::string_view program = run.ProgramName.view();
  switch (verdict.kind) {
    case VerdictKind::kRun: break;
    case VerdictKind::kUsage: PrintUsage(run); EndProcess(kExitSuccess);
    case VerdictKind::kUsageAfterMistake: PrintUsage(run); EndProcess(kExitUsage);
    case VerdictKind::kHint: PrintHint(run); EndProcess(kExitUsage);
    case VerdictKind::kVersion: PrintVersion(run); EndProcess(kExitSuccess);
    case VerdictKind::kHelp: PrintHelp(run); EndProcess(kExitSuccess);
    case VerdictKind::kBadValue:
      // A technical report naming an argument or a variable, like the other reports on standard error.
      for (const std::string& line : verdict.lines) ReportToStandardError(run.ProgramWholeName.str() + line);
      EndProcess(kExitUsage);
    case VerdictKind::kRefused:
      SayLines(verdict, run);
      ConsoleLine(program, ": end");
      EndProcess(kExitRefused);
    case VerdictKind::kNothingQueued:
      SayLines(verdict, run);
      ConsoleLine(program, ": end");
      EndProcess(kExitNothingQueued);
    case VerdictKind::kFileFailure:
      SayLines(verdict, run);
      EndProcess(kExitFileFailure);
  }
  // The message is queued: a last line that cannot be shown (a reader that
  // has gone) is said on standard error, and the run still succeeds, or a
  // caller that retries would queue the message twice.
  if (int err = ConsoleLineOrErrno(program, ": end")) {
    ReportToStandardError(run.ProgramWholeName.str() + ": warning: the message is queued, but standard output failed: " +
                          std::strerror(err));
  }
  EndProcess(kExitSuccess);
}

// A site definition that cannot be found or read: no run can do without it.
// One with entries after a Ctrl-Z, or an entry too long to read whole, is refused.
[[noreturn]] void CarryOut(const SiteDefinitionProblem& problem) {
  for (const std::string& line : problem.console_lines) ConsoleLine(line);
  for (const std::string& line : problem.error_lines) ReportToStandardError(line);
  EndProcess(problem.refused() ? kExitRefused : kExitFileFailure);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  InstallErrorReporter();
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  NameRuntimeReports(ProgramName().view());

  // The site is read once; every unit takes its values from here.
  const SiteReading reading = ReadSiteSettings();
  if (reading.problem) CarryOut(reading.problem);
  const SiteSettings& site = reading.settings;
  ConsoleReporter reporter;
  RunState run;
  if (Verdict v = ReadCommandLine(run, site, reporter); !v.run()) CarryOut(v, run);
  ConsoleLine(run.ProgramName.view(), ": start");
  if (run.AnyGiven([](const CommandRow& r) { return r.reads_article; })) {
    if (Verdict v = CheckCancelAuthor(run, site, reporter); !v.run()) CarryOut(v, run);
  }
  ComposedArticle composed;
  if (Verdict v = PrepareArticle(run, site, reporter, composed); !v.run()) CarryOut(v, run);
  if (Verdict v = WriteBody(run, site, reporter, composed); !v.run()) CarryOut(v, run);
  const Verdict queued = QueueComposed(run, site, reporter, composed);
  RemoveWorkFile(run, composed, reporter);
  CarryOut(queued, run);
}
