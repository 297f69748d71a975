// One run's turn at the spool's queues: mqueue (and rqueue for a relayed
// message) opened once through SpoolDir's descriptor, without following a
// link, and used through their descriptors; a SpoolDir or queue directory
// that others may write without the sticky bit refused, and a queue
// directory that someone other than SpoolDir's owner (or root) could have put
// into a shared SpoolDir; queue.lock taken (a bounded wait); what killed runs left
// cleared; the queue number read and the first free one found.
#pragma once

#include <string>
#include <vector>

#include "base/short_text.h"
#include "os/directory.h"
#include "os/lock_file.h"
#include "run/verdict.h"
#include "voice/reporter.h"

// Opens the queue directory `name` (mqueue, rqueue) of the spool `spool_dir`
// (a DOS path) the way both programs must: SpoolDir once (a link the site
// made for it followed), then the queue through its descriptor, never a link.
// False with *err (0 when refused) or *problem (the directory named and why
// it cannot be trusted, and the command that mends it): a SpoolDir or queue directory that others may write
// without the sticky bit, or, in a SpoolDir others may write, a queue
// directory owned by neither SpoolDir's owner nor root (any member could have
// made it, or put it in the place of the real one).
struct QueueDirectoryProblem {
  std::string what;  // "<path> may be written by ...", no program name
  std::string fix;   // "run: chmod +t <path>"
  explicit operator bool() const { return !what.empty(); }
};
bool OpenQueueDirectory(const ShortText& spool_dir, const char* name, Directory& queue,
                        QueueDirectoryProblem* problem, int* err);

struct QueueTurn {
  Directory mqueue;
  Directory relay;                  // rqueue, for a relayed message
  LockFile lock;
  std::vector<std::string> names;   // the written queue's names as listed, once cleared
  std::vector<std::string> mqueue_names;
  std::string sequence_name;        // sequence.seq as it is spelt in mqueue
  bool relaying = false;
  int relay_error = 0;              // why rqueue could not be opened
  // The queue written; for a relay queue that could not be opened, closed.
  const Directory& queue() const { return relaying ? relay : mqueue; }
};

// Takes the turn, or says why the run queues nothing: a file failure (the
// lock file cannot be made), or one line for standard error naming what is
// wrong and what to run. When the lock is busy for a second, the run says so
// on standard error through `reporter`, once. The turn ends with EndQueueTurn
// (also after a failure).
Verdict BeginQueueTurn(const ShortText& spool_dir, bool relay, Reporter& reporter, QueueTurn& turn);
void EndQueueTurn(QueueTurn& turn);

// The first number from `number` on whose .txt and .wrk, and this run's
// temporaries for them, exist in no letter case: a pair may still wait for the
// mailer, a name may be someone else's. Wraps like NextSequence; empty when
// every number is taken.
ShortText FreeQueueNumber(const QueueTurn& turn, ShortText number);
