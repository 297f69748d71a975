// tavorin: composes one Usenet control message and queues it for the mailer.
#include <string>
#include <vector>

#include "compose/cancel_check.h"
#include "compose/composer.h"
#include "main/command_line.h"
#include "run/run_state.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "rterr/runtime_errors.h"

int main(int argc, char** argv) {
  PrepareProcess();
  InstallErrorReporter();
  SetCommandLine(std::vector<std::string>(argv, argv + argc));

  RunState run;
  InitRunState(run);
  ConsoleLine(run.ProgramName.view(), ": start");
  if (run.CmdCancel) CheckCancelAuthor(run);
  bool queued = ComposeControlArticle(run);
  ConsoleLine(run.ProgramName.view(), ": end");
  // A run that queued nothing must not look like one that did.
  EndProcess(queued ? 0 : 5);
}
