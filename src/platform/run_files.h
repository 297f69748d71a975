// The files a run creates and owns until it hands them over: its work file
// and its temporaries. Whatever ends the run (a normal end, an exit code, a
// run-time error, SIGINT, SIGTERM, SIGHUP or SIGQUIT) removes those it still
// owns, so a failed run leaves no debris. Only SIGKILL and a power cut escape;
// a later run recognises such leftovers by the process number in their names.
#pragma once

#include <string_view>

// Removes `dos_path` when the run ends, unless `unless_present` (a DOS path,
// may be empty) exists by then: a queued text whose envelope has appeared is
// the mailer's, not debris. With `hold_lock` the file is also kept locked
// (flock) for as long as the run lives, so another run can tell that its
// owner is still running.
void RemoveWhenRunEnds(std::string_view dos_path, std::string_view unless_present = {},
                       bool hold_lock = false);

// The run hands the file over (or has removed it itself): it is no longer
// removed at the end.
void KeepWhenRunEnds(std::string_view dos_path);

// Removes every file still owned now (the exit procedure and the signal
// handlers call this).
void RemoveRunFilesNow();
