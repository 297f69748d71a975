// Hands the queued messages of the site's queues to the system's mail
// transport through its sendmail interface: complete pairs only (<n>.wrk
// written, so <n>.txt is whole), in the order queued across the queues; a
// pair is removed only after sendmail took the message: the text gets a
// temporary second name of this run, then the envelope goes, then the text,
// then that name, so a run killed on the way leaves what the next run's sweep
// of dead runs' leftovers removes (or, before the envelope went, the whole
// pair, which goes out again); a
// failed hand-over leaves the pair for the next run; a pair whose envelope
// cannot be used is moved into held/ beside it. One run at a time per queue
// directory, through its lock file deliver.lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "news/news_route.h"
#include "queue/envelope.h"

struct QueueDirectory {
  std::string dos_dir;  // ends with "\"
  QueueKind kind;
  bool required = false;  // a missing directory is reported, not taken for an empty queue
};

// How long sendmail may take over one message before it is killed.
inline constexpr int kDefaultSendmailSeconds = 300;

// What a run tells: each problem (a line for standard error, the program's
// name not yet in front), and the lines -v and --dry-run ask for. The program
// that runs the deliverer decides where they go; unset, they go nowhere.
struct DeliveryReport {
  std::function<void(const std::string&)> problem;
  std::function<void(const std::string&)> listing;
};

struct DeliverOptions {
  DeliveryReport report;
  std::string sendmail = "/usr/sbin/sendmail";
  int timeout_seconds = kDefaultSendmailSeconds;
  bool dry_run = false;  // list what would be sent; change nothing
  bool verbose = false;  // one line per message
  // The routes file's table; none, or no line for a pair's host: mail.
  const RouteTable* routes = nullptr;
};

struct DeliverySummary {
  int delivered = 0;
  int left = 0;        // stayed in the queue: a failed hand-over, or a queue another run holds
  int held = 0;        // moved into held/
  bool trouble = false; // something else went wrong and was reported
  bool refused_client = false;  // an NNTP route's server refused this client (480, 481, 482, 502): pairs stayed
};

DeliverySummary DeliverQueues(const std::vector<QueueDirectory>& queues, const DeliverOptions& options);

// A queued pair found in a directory listing: every "<digits>.wrk" (any letter
// case), with the name of its .txt when there is one.
struct QueuedPair {
  unsigned long long number = 0;
  std::string wrk_name, txt_name;  // txt_name empty: no .txt beside it
};
// In the order queued (queue-number order, across the wrap of the numbers);
// temporaries, the lock file and other names are left out.
std::vector<QueuedPair> CompletePairs(const std::vector<std::string>& names);

// sendmail's arguments for one message: the message goes on standard input,
// a line with a single dot does not end it (-oi), and the recipient can never
// be read as an option (--).
std::vector<std::string> SendmailArguments(const std::string& sendmail, const Envelope& envelope);
