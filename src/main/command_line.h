// The command line: options walked left to right into the run state, then
// validated. An option's value is the argument after it, which the walk still
// visits in its own turn (so after -f -N, -N is both the file name and an option).
#pragma once

#include "run/run_state.h"

// Fills the run state from the site definition, the command line and the
// environment. Returns only when the command line is complete; otherwise ends
// the process with the usage text, the short hint or the version text (code 0).
void InitRunState(RunState& run);

void ApplyOption(RunState& run, const ShortText& argument);
ShortText NextArgument(const RunState& run);
[[noreturn]] void ShowUsage(const RunState& run);
