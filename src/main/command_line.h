// The command line: options walked left to right into the run state, then
// validated. An option's value is the argument after it, which the walk still
// visits in its own turn (so after -f -N, -N is both the file name and an option).
#pragma once

#include "run/run_state.h"
#include "run/verdict.h"

// Fills the run state from the site definition, the command line and the
// environment. The walk stops at the first option that shows a fixed text;
// a command line without a complete command gets the usage text.
Verdict ReadCommandLine(RunState& run);

// The fixed texts of the command line, each line ended.
void PrintUsage(const RunState& run);
void PrintHint(const RunState& run);
void PrintVersion(const RunState& run);
