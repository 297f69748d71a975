// The files a run creates and owns until it hands them over: its work file
// and its temporaries. Whatever ends the run (a normal end, an exit code, a
// run-time error, SIGINT, SIGTERM, SIGHUP or SIGQUIT) removes those it still
// owns, so a failed run leaves no debris; a signal after the message is
// queued ends the run with success (MarkRunQueued). Only SIGKILL and a power cut escape;
// a later run recognises such leftovers by the process number in their names.
#pragma once

#include <string_view>

// Removes `dos_path` when the run ends, unless `unless_present` (a DOS path,
// may be empty) is by then the file KeepIfItBecomes named: a queued text
// whose own envelope has appeared is the mailer's, not debris; beside a file
// of that name that someone else made, it is this run's debris. With `hold_lock` the file is also kept locked
// (flock) for as long as the run lives, so another run can tell that its
// owner is still running.
void RemoveWhenRunEnds(std::string_view dos_path, std::string_view unless_present = {},
                       bool hold_lock = false);

// Records the file `dos_model` is now (its device and inode) as the one the
// `unless_present` name of `dos_path`'s entry must lead to for it to be kept.
// Before this call, or when `dos_model` cannot be found, the entry is removed.
void KeepIfItBecomes(std::string_view dos_path, std::string_view dos_model);

// From now on the run's message is queued: a handled signal still removes
// what is debris, then writes `notice` (a line for standard error) and ends
// the process with status 0 instead of the signal.
void MarkRunQueued(std::string_view notice);

// The run hands the file over (or has removed it itself): it is no longer
// removed at the end.
void KeepWhenRunEnds(std::string_view dos_path);

// Removes every file still owned now (the exit procedure and the signal
// handlers call this).
void RemoveRunFilesNow();
