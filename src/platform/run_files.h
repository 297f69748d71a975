// The files a run creates and owns until it hands them over: its work file
// and its temporaries. Whatever ends the run (a normal end, an exit code, a
// run-time error, SIGINT, SIGTERM, SIGHUP or SIGQUIT) removes those it still
// owns, so a failed run leaves no debris; a signal once the message is queued
// (its envelope in place, or MarkRunQueued) ends the run with success. Only
// SIGKILL and a power cut escape; a later run recognises such leftovers by
// the process number in their names. A name is removed only while it still
// leads to the file this run made: a file someone else put there stays.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

#include "platform/directory.h"

// Removes `name` in `dir` when the run ends while it leads to the file that
// `identity_of` (a name in `dir`; empty: `name` itself) leads to now; a
// name that leads to nothing yet is registered for the file it is about to
// become. The slot keeps its own descriptor of the directory.
void RemoveWhenRunEnds(const Directory& dir, const std::string& name, const std::string& identity_of = "");

// The name `name` in `dir` (registered above) is kept, and the run counts as
// having queued its message, once `envelope` in `dir` leads to the file that
// `identity_of` leads to now (the envelope's temporary, which the run is
// about to link to that name).
void KeepIfBeside(const Directory& dir, const std::string& name, const std::string& envelope,
                  const std::string& identity_of);

// The run's work file `name` in `dir`, removed as above and kept locked
// (flock) for as long as the run lives, so another run can tell that its
// owner is still running.
void RemoveLockedWhenRunEnds(const Directory& dir, const std::string& name);

// From now on the run's message is queued: a handled signal still removes
// what is debris, then writes `notice` (a line for standard error) and ends
// the process with status 0 instead of the signal. The notice is also what a
// signal writes when it finds the envelope in place (KeepIfBeside).
void SetQueuedNotice(std::string_view notice);
void MarkRunQueued();

// The run hands the file over (or has removed it itself): it is no longer
// removed at the end.
void KeepWhenRunEnds(const Directory& dir, const std::string& name);

// Defers SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives, so that a file
// created and then registered above is never left behind by a signal
// between the two steps; a signal that arrives meanwhile is handled at its end.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t old_;
};

// Removes every file still owned now (the exit procedure and the signal
// handlers call this).
void RemoveRunFilesNow();

// This process's number: no other running process has it, so it can name a
// temporary file that no concurrent run writes.
unsigned long ProcessNumber();

// True when a process other than this one runs with that number (also one
// of another user). A number that no process has: its owner is gone.
bool OtherProcessIsRunning(unsigned long process_number);
