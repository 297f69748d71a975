// The command line: options walked left to right into the run state, then
// validated. An option is "-" and a letter, or "/" and a letter alone (a
// longer argument that begins with "/" is a path). An option's value is the
// argument after it, which the walk still visits in its own turn (so after
// -f -N, -N is both the file name and an option).
#pragma once

#include <string>
#include <string_view>

#include "config/site_definition.h"
#include "os/user_identity.h"
#include "run/run_state.h"
#include "run/verdict.h"
#include "voice/reporter.h"

// Fills the run state from the site's settings, the command line and the
// environment. The walk stops at the first option that shows a fixed text.
// Then a command line without exactly one complete command, or with a
// command option whose value is missing or is an option, gets the usage text
// for a mistake; a control byte or a value too long for its line in an
// argument, USER or FULLNAME gets a refusal naming it (main/value_check);
// so does a USER (or LOGNAME) that names another user (OperatorReport). With
// neither set the operator is the real user's login; only a user id without
// a login falls back to the program's name, refused when it is another
// user's login (ProgramNameOperatorReport). FULLNAME
// and --description are read as the operator's text, with their warnings
// through `reporter`.
Verdict ReadCommandLine(RunState& run, const SiteSettings& site, Reporter& reporter);

// The operator is the user who runs the program: the name `value` of the
// variable `variable` (USER, or LOGNAME in its place) must be the login name
// of the real user, unless that user is root or owns the spool (an
// administrator sending for someone, or the news account). The refusal
// without the program name, naming the value and the real user; empty when
// the name may be used. `spool_owner` is null when the spool's owner is not
// known.
std::string OperatorReport(std::string_view variable, std::string_view value, const RealUser& real,
                           const unsigned* spool_owner);

// With neither USER nor LOGNAME set and no login for the real user id, the
// program's name `name` is the operator; whoever starts the program chooses
// it (a link's name), so it may be another user's login (`name_uid`: that
// user's id) only when the real user is that user, root or the spool's owner. The refusal without the program
// name; empty when the name may be used.
std::string ProgramNameOperatorReport(std::string_view name, unsigned name_uid, const RealUser& real,
                                      const unsigned* spool_owner);

// The fixed texts of the command line, each line ended. PrintUsage is the
// design's text (-?); PrintHelp says in English what every option does, the
// exit statuses and where the manual is (--help).
void PrintUsage(const RunState& run);
void PrintHelp(const RunState& run);
void PrintHint(const RunState& run);
void PrintVersion(const RunState& run);
