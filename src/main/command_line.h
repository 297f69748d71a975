// The command line: options walked left to right into the run state, then
// validated. An option is "-" and a letter, or "/" and a letter alone (a
// longer argument that begins with "/" is a path). An option's value is the
// argument after it, which the walk still visits in its own turn (so after
// -f -N, -N is both the file name and an option).
#pragma once

#include "run/run_state.h"
#include "run/verdict.h"

// Fills the run state from the site definition, the command line and the
// environment. The walk stops at the first option that shows a fixed text.
// Then a command line without exactly one complete command, or with a
// command option whose value is missing or is an option, gets the usage text
// for a mistake; a control byte or a value too long for its line in an
// argument, USER or FULLNAME gets a refusal naming it (main/value_check).
Verdict ReadCommandLine(RunState& run);

// The fixed texts of the command line, each line ended.
void PrintUsage(const RunState& run);
void PrintHint(const RunState& run);
void PrintVersion(const RunState& run);
