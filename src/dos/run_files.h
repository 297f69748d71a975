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

#include "os/directory.h"

// Removes `name` in `dir` when the run ends while it leads to the file that
// `identity_of` (a name in `dir`; empty: `name` itself) leads to now; a
// name that leads to nothing yet is registered for the file it is about to
// become. The slot keeps its own descriptor of the directory. False, with
// the reason in *why, when it cannot be registered (every slot taken, a path
// too long, no descriptor left): the caller removes the file and refuses.
[[nodiscard]] bool RemoveWhenRunEnds(const Directory& dir, const std::string& name, const std::string& identity_of = "",
                                     std::string* why = nullptr);

// A name of the run's own, as an owned value: registered as above when it is
// made, removed when the object goes (while it leads to the run's file)
// unless Keep() or Remove() was called, and at any end of the run meanwhile.
// Moving one hands the name over.
class RunFile {
 public:
  RunFile() = default;
  ~RunFile() { Drop(); }
  RunFile(RunFile&& other) noexcept;
  RunFile& operator=(RunFile&& other) noexcept;
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Makes `name` in `dir` the run's (RemoveWhenRunEnds); false with the reason in *why.
  [[nodiscard]] bool Own(const Directory& dir, const std::string& name, std::string* why,
                         const std::string& identity_of = "");
  // The name stays at the run's end, and the run counts as having queued its
  // message, once `envelope` leads to the file `identity_of` leads to now (KeepIfBeside).
  void KeepIfBeside(const std::string& envelope, const std::string& identity_of);
  // Handed over (or left beside its envelope): no longer removed.
  void Keep();
  // Removes the name now, whatever it leads to (a name of the run's own, such
  // as its temporaries', that nobody else may use), and forgets it.
  void Remove();
  bool owned() const { return slot_ >= 0; }

 private:
  void Drop();  // as at the run's end: removed while it leads to the run's file

  int slot_ = -1;
  unsigned generation_ = 0;  // the slot's registration this object owns
};

// The name `name` in `dir` (registered above) is kept, and the run counts as
// having queued its message, once `envelope` in `dir` leads to the file that
// `identity_of` leads to now (the envelope's temporary, which the run is
// about to link to that name).
void KeepIfBeside(const Directory& dir, const std::string& name, const std::string& envelope,
                  const std::string& identity_of);

// The run's work file `name` in `dir`, removed as above and kept locked
// (flock) for as long as the run lives, so another run can tell that its
// owner is still running. False, with the reason, as RemoveWhenRunEnds.
[[nodiscard]] bool RemoveLockedWhenRunEnds(const Directory& dir, const std::string& name, std::string* why = nullptr);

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
