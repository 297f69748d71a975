#include "queue/queue_turn.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/ascii_case.h"
#include "platform/dos_path.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "queue/sequence_file.h"
#include "site/file_helpers.h"
#include "site/program_name.h"

namespace {

// One line for standard error, exit status 5, nothing queued.
Verdict Refuse(const std::string& line) {
  return Verdict{VerdictKind::kFileFailure, {}, {ProgramName().str() + ": " + line}};
}

Verdict FileFailure(const ShortText& path, int err) {
  return Verdict::FileFailure(": " + path.str() + kCannotCreateText, FileFailureReport(path.view(), err));
}

// A directory others may write, without the sticky bit: any of them could
// rename another's queued message away and put his own in its place.
Verdict RefuseUnstickyShare(const Directory& dir) {
  if (!SharedWithoutStickyBit(dir.st)) return Verdict::Run();
  return Refuse(dir.host + " may be written by users other than its owner but has no sticky bit, so one of them "
                           "could replace another's queued message; nothing queued; run: chmod +t " + dir.host);
}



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
  if (!OpenDirectory(mqueue_dir.view(), turn.mqueue, &err)) return FileFailure(mqueue_dir + kQueueLockName, err);
  if (Verdict v = RefuseUnstickyShare(turn.mqueue); !v.run()) return v;
  turn.relaying = relay;
  // A relay queue that cannot be opened fails where the text is written, naming it.
  if (relay && OpenDirectory((spool_dir + "\\rqueue\\").view(), turn.relay, &err)) {
    if (Verdict v = RefuseUnstickyShare(turn.relay); !v.run()) return v;
  } else if (relay) {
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
      break;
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
    } else if (OpenDirectory((spool_dir + "\\rqueue\\").view(), rqueue, &err)) {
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
