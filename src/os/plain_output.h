// Lines on standard output as Linux programs write them: as they are, each
// ended by LF, handed to the operating system at once. For the programs that
// run from cron or a mail alias, whose output is read by a mailer, not a console.
#pragma once

#include <string_view>

// A refused write is ignored: the work goes on without its report.
void OutputLine(std::string_view line);
