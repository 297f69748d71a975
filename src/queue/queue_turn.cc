#include "queue/queue_turn.h"
#include "dos/dos_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/ascii_case.h"
#include "dos/dos_path.h"
#include "os/user_identity.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "queue/sequence_file.h"
#include "voice/file_helpers.h"
#include "voice/program_name.h"

namespace {

// One line for standard error, exit status 5, nothing queued.
Verdict Refuse(const std::string& line) {
  return Verdict{VerdictKind::kFileFailure, {}, {ProgramName().str() + ": " + line}};
}

Verdict FileFailure(const ShortText& path, int err) {
  return Verdict::FileFailure(": " + path.str() + kCannotCreateText, FileFailureReport(path.view(), err));
}

// A directory others may write, without the sticky bit: any of them could
// rename another's queued message (or the queue itself) away and put his own
// in its place.
bool UnstickyShare(const Directory& dir, const char* what, QueueDirectoryProblem* problem) {
  if (!SharedWithoutStickyBit(dir.st)) return false;
  problem->what = dir.host + " may be written by users other than its owner but has no sticky bit, so one of them "
                             "could replace " + what;
  problem->fix = "run: chmod +t " + dir.host;
  return true;
}

}  // namespace

bool OpenQueueDirectory(const ShortText& spool_dir, const char* name, Directory& queue,
                        QueueDirectoryProblem* problem, int* err) {
  *problem = QueueDirectoryProblem{};
  Directory spool;
  if (!OpenDirectoryToSearch((spool_dir + "\\").view(), spool, err)) return false;
  if (UnstickyShare(spool, "another's queue directory", problem)) {
    *err = 0;
    return false;
  }
  if (!OpenSubdirectory(spool, name, 0, queue, err)) return false;
  // In a shared SpoolDir, a queue that is not its owner's (or root's) may be
  // a member's own directory, made where none was or swapped in.
  if (OthersMayWrite(spool.st) && queue.st.st_uid != spool.st.st_uid && queue.st.st_uid != 0) {
    const std::string owner = LoginOrNumber(spool.st.st_uid);
    problem->what = queue.host + " belongs to " + LoginOrNumber(queue.st.st_uid) + ", not to " + owner +
                    ", the owner of " + spool.host + " that others may write, so it may be another user's directory "
                    "in the queue's place";
    problem->fix = "if it is the queue, run: chown " + owner + " " + queue.host;
    queue = Directory();
    *err = 0;
    return false;
  }
  if (UnstickyShare(queue, "another's queued message", problem)) {
    queue = Directory();
    *err = 0;
    return false;
  }
  return true;
}

namespace {


void ListAndClear(const Directory& dir, std::vector<std::string>& names) {
  int err = 0;
  names.clear();
  if (!ListNames(dir, &names, &err)) names.clear();
  RemoveLeftoversOfDeadRuns(dir, names);
}

}  // namespace

Verdict BeginQueueTurn(const ShortText& spool_dir, bool relay, Reporter& reporter, QueueTurn& turn) {
  // Every queue file's DOS path must fit whole: a cut one would name another file.
  const std::string longest = spool_dir.str() + "\\rqueue\\" +
                              TemporaryName(QueueFileName("99999999", kEnvelopeExtension)) + "0000";
  if (longest.size() > ShortText::kCapacity) {
    return Refuse(HostPath(spool_dir.view()) + ": the paths of the queue files in it would be longer than " +
                  std::to_string(ShortText::kCapacity) + " bytes; nothing queued; give SpoolDir in NETWORK.DEF a "
                  "shorter directory");
  }
  const ShortText mqueue_dir = spool_dir + "\\mqueue\\";
  int err = 0;
  QueueDirectoryProblem problem;
  if (!OpenQueueDirectory(spool_dir, "mqueue", turn.mqueue, &problem, &err)) {
    if (problem) return Refuse(problem.what + "; nothing queued; " + problem.fix);
    return FileFailure(mqueue_dir + kQueueLockName, err);
  }
  turn.relaying = relay;
  // A relay queue that cannot be opened fails where the text is written, naming it.
  if (relay && !OpenQueueDirectory(spool_dir, "rqueue", turn.relay, &problem, &err)) {
    if (problem) return Refuse(problem.what + "; nothing queued; " + problem.fix);
    turn.relay_error = err;
  }

  // Runs take turns from drawing the number until it is stored. Those who
  // may not write into mqueue cannot take part.
  const auto say_waiting = [&reporter] {
    reporter.Warning(ProgramName().str() + ": waiting for another run to finish queueing");
  };
  const LockAttempt attempt = TakeLock(turn.mqueue, kQueueLockName, LockWaitLimit(), say_waiting, turn.lock);
  switch (attempt.outcome) {
    case LockOutcome::kLocked:
      if (!attempt.unguarded.empty()) reporter.Warning(ProgramName().str() + ": warning: " + attempt.unguarded);
      break;
    case LockOutcome::kNotTaken:
      return Refuse(NotTakenLine(attempt) + "; nothing queued");
    case LockOutcome::kFailed:
      return FileFailure(mqueue_dir + kQueueLockName, attempt.err);
    case LockOutcome::kUnusable:
      return Refuse(attempt.problem + "; nothing queued");
    case LockOutcome::kBusy:
      return Refuse(attempt.path + " is held by " + (attempt.holder.empty() ? "another run" : attempt.holder) +
                    "; gave up after " + std::to_string(LockWaitLimit().count() / 1000) + " seconds (" +
                    kLockWaitVariable + "); nothing queued");
  }
  if (turn.lock.held) {
    // The lock covers both queues: each run clears both.
    ListAndClear(turn.mqueue, turn.mqueue_names);
    Directory rqueue;
    if (relay) {
      if (turn.relay.open()) ListAndClear(turn.relay, turn.names);
    } else if (OpenQueueDirectory(spool_dir, "rqueue", rqueue, &problem, &err)) {
      std::vector<std::string> names;
      ListAndClear(rqueue, names);
    }
  } else {
    ListNames(turn.mqueue, &turn.mqueue_names, &err);
    if (turn.relay.open()) ListNames(turn.relay, &turn.names, &err);
  }
  if (!relay) turn.names = turn.mqueue_names;
  turn.sequence_name = SequenceFileName(turn.mqueue_names);
  return Verdict::Run();
}

void EndQueueTurn(QueueTurn& turn) { ReleaseLock(turn.lock); }

ShortText FreeQueueNumber(const QueueTurn& turn, ShortText number) {
  std::unordered_set<std::string> taken;
  for (const std::string& name : turn.names) taken.insert(AsciiLowered(name));
  const ShortText first = number;
  auto used = [&](const std::string& name) { return taken.count(name) || taken.count(TemporaryName(name)); };
  while (used(QueueFileName(number.view(), kTextExtension)) || used(QueueFileName(number.view(), kEnvelopeExtension))) {
    number = NextSequence(number);
    if (number == first) return ShortText();
  }
  return number;
}
