// Hands the queued messages of the site's queues to the system's mail
// transport through its sendmail interface: complete pairs only (<n>.wrk
// written, so <n>.txt is whole), in queue-number order across the queues; a
// pair is removed only after sendmail took the message, envelope first; a
// failed hand-over leaves the pair for the next run; a pair whose envelope
// cannot be used is moved into held/ beside it. One run at a time per queue
// directory, through its lock file deliver.lock.
#pragma once

#include <string>
#include <vector>

#include "deliver/envelope.h"

struct QueueDirectory {
  std::string dos_dir;  // ends with "\"
  QueueKind kind;
  bool required = false;  // a missing directory is reported, not taken for an empty queue
};

struct DeliverOptions {
  std::string sendmail = "/usr/sbin/sendmail";
  bool dry_run = false;  // list what would be sent; change nothing
  bool verbose = false;  // one line per message
};

struct DeliverySummary {
  int delivered = 0;
  int left = 0;        // stayed in the queue: a failed hand-over, or a queue another run holds
  int held = 0;        // moved into held/
  bool trouble = false; // something else went wrong and was reported
};

DeliverySummary DeliverQueues(const std::vector<QueueDirectory>& queues, const DeliverOptions& options);

// A queued pair found in a directory listing: every "<digits>.wrk" (any letter
// case), with the name of its .txt when there is one.
struct QueuedPair {
  unsigned long long number = 0;
  std::string wrk_name, txt_name;  // txt_name empty: no .txt beside it
};
// In queue-number order; temporaries, the lock file and other names are left out.
std::vector<QueuedPair> CompletePairs(const std::vector<std::string>& names);

// sendmail's arguments for one message: the message goes on standard input,
// a line with a single dot does not end it (-oi), and the recipient can never
// be read as an option (--).
std::vector<std::string> SendmailArguments(const std::string& sendmail, const Envelope& envelope);
