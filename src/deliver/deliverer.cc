#include "deliver/deliverer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "base/ascii_case.h"
#include "base/line_ends.h"
#include "deliver/nntp_routes.h"
#include "queue/queued_text.h"
#include "deliver/queue_age.h"
#include "os/child_process.h"
#include "dos/clock.h"
#include "os/directory.h"
#include "dos/dos_path.h"
#include "os/lock_file.h"
#include "dos/run_files.h"
#include "os/system_log.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "queue/queue_turn.h"

namespace {

constexpr std::size_t kEnvelopeLimit = 4096;
constexpr const char kHeldName[] = "held";



// The value of the queued article's header line "N<name>:" without its
// leading blanks ("-" when there is none or it is empty).
std::string QueuedHeader(std::string_view text, std::string_view name) {
  std::string_view value = QueuedHeaderValue(text, name).value_or("");
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value.empty() ? "-" : std::string(value);
}

// The command of the queued article: the first word of its Control line.
std::string QueuedCommand(std::string_view text) {
  std::string control = QueuedHeader(text, "Control");
  return control.substr(0, control.find(' '));
}

// Stable: what has one number keeps its order.
template <typename T, typename NumberOf>
void SortInQueueOrder(std::vector<T>& items, NumberOf number_of) {
  std::vector<unsigned long long> numbers;
  for (const T& item : items) numbers.push_back(number_of(item));
  std::map<unsigned long long, std::size_t> place;
  for (unsigned long long n : InQueueOrder(numbers)) place.emplace(n, place.size());
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    return place.at(number_of(a)) < place.at(number_of(b));
  });
}

void Tell(const std::function<void(const std::string&)>& to, const std::string& line) {
  if (to) to(line);
}

// A queue directory as this run uses it: opened once, every name used
// through its descriptor; held/ opened (or made) once, the same way.
struct OpenQueue {
  Directory dir;
  Directory held;
  LockFile lock;
};

struct Candidate {
  QueuedPair pair;
  const QueueDirectory* queue;
  OpenQueue* open;
};

// One message of the run, from its envelope to its removal.
class Delivery {
 public:
  Delivery(const Candidate& c, const DeliverOptions& options, DeliverySummary& summary, NntpRoutes& nntp)
      : c_(c), txt_name_(c.pair.txt_name), options_(options), summary_(summary), nntp_(nntp) {}

  enum Next { kGoOn, kStopQueue, kStopAll };
  Next Run();

 private:
  const Directory& Dir() const { return c_.open->dir; }
  std::string PathOf(const std::string& name) const { return Dir().PathOf(name); }
  std::string Shown() const { return PathOf(std::to_string(c_.pair.number)); }
  // The name the pair got in held/ (without extension), or empty.
  std::string Hold(const std::string& why);
  // The steps of Run: each of the first two says whether the pair goes on,
  // and what the run does next when it does not.
  bool ReadPairEnvelope(Envelope& envelope, struct stat& st, Next& next);
  bool OpenPairText(QueuedText& text, struct stat& st, Next& next);
  Next SendByMail(const Envelope& envelope, const QueuedText& text, const std::string& route, const std::string& by);
  Next SendByNntp(const Route& route, const Envelope& envelope, const QueuedText& text);
  void TellOperator(const Route& route, const Envelope& envelope, const std::string& reply, const std::string& held);
  void WarnIfOld(std::string_view message);
  // One line in the system log for the pair's hand-over (or why there was none).
  void Log(const std::string& result) const { LogToSystem("tavorin-deliver", Shown() + about_ + ": " + result); }
  std::string about_;  // " <Message-Id> <command> from <sender> to <recipient>", once known
  bool Remove();
  bool Removable();

  const Candidate& c_;
  std::string txt_name_;  // the pair's text, as listed or as found by its name
  const DeliverOptions& options_;
  DeliverySummary& summary_;
  NntpRoutes& nntp_;
};

bool Delivery::ReadPairEnvelope(Envelope& envelope, struct stat& st, Next& next) {
  const QueuedPair& pair = c_.pair;
  std::string wrk_bytes;
  int err = 0;
  next = kGoOn;
  if (!ReadRegularFile(Dir(), pair.wrk_name, kEnvelopeLimit, &wrk_bytes, &st, &err)) {
    if (err == ENOENT) return false;  // gone since the listing: nothing to send
    if (err == ELOOP || err == EINVAL || err == EFBIG) {
      Hold(pair.wrk_name + (err == EFBIG ? " is too long for an envelope" : " is not a regular file"));
      return false;
    }
    Tell(options_.report.problem, PathOf(pair.wrk_name) + ": " + std::strerror(err) + "; left for the next run");
    ++summary_.left;
    return false;
  }
  std::string why;
  if (!ParseEnvelope(c_.queue->kind, wrk_bytes, &envelope, &why)) {
    Hold(pair.wrk_name + ": " + why);
    return false;
  }
  return true;
}

bool Delivery::OpenPairText(QueuedText& text, struct stat& st, Next& next) {
  const QueuedPair& pair = c_.pair;
  next = kGoOn;
  // A text linked while the directory was listed may be missing from the
  // listing: it is looked up by the envelope's own name before the pair is held.
  const bool listed = !txt_name_.empty();
  if (!listed) {
    txt_name_ = pair.wrk_name.substr(0, pair.wrk_name.size() - 3) + (pair.wrk_name.back() == 'K' ? "TXT" : "txt");
  }
  int err = 0;
  if (!text.Open(Dir(), txt_name_, &st, &err)) {
    if (!listed && err == ENOENT) {
      txt_name_.clear();
      Hold(pair.wrk_name + " has no message beside it");
      return false;
    }
    if (err == ELOOP || err == EINVAL || err == ENOENT) {
      Hold(txt_name_ + (err == ENOENT ? " is missing" : " is not a regular file"));
      return false;
    }
    Tell(options_.report.problem, PathOf(txt_name_) + ": " + std::strerror(err) + "; left for the next run");
    ++summary_.left;
    return false;
  }
  return true;
}

Delivery::Next Delivery::Run() {
  const QueuedPair& pair = c_.pair;
  struct stat wrk_st, txt_st;
  Envelope envelope;
  QueuedText text;
  Next next = kGoOn;
  if (!ReadPairEnvelope(envelope, wrk_st, next) || !OpenPairText(text, txt_st, next)) return next;
  // In a queue others may write, a message is sent only as the one user who
  // queued both halves wrote it.
  if (OthersMayWrite(Dir().st) && wrk_st.st_uid != txt_st.st_uid) {
    Hold(pair.wrk_name + " and " + txt_name_ + " have different owners");
    return kGoOn;
  }
  // A pair that could not be removed after the hand-over would be sent again
  // at every run: it is not sent at all.
  if (!Removable()) return kGoOn;
  const std::string_view head = text.head();
  WarnIfOld(head);
  const std::string route = " from " + envelope.sender + " to " + envelope.recipient;
  about_ = " " + QueuedHeader(head, "Message-Id") + " " + QueuedCommand(head) + route;
  const Route& way = options_.routes != nullptr
                         ? options_.routes->For(envelope.recipient.substr(envelope.recipient.rfind('@') + 1))
                         : RouteTable().For("");
  if (way.by_nntp) return SendByNntp(way, envelope, text);
  return SendByMail(envelope, text, route, options_.routes != nullptr ? " by mail" : "");
}

// The queued text has CR LF line ends, the sendmail interface takes lines
// ended by LF. Postfix (since 2.9, sendmail_fix_line_endings=always) and
// Exim (since 4.21) strip a CR before LF themselves, but an older or other
// transport, or Postfix set to "never", keeps it as part of the line and
// the peer gets a CR at the end of every article line. Converting here is
// right for all of them; no other byte of the message changes. The text is
// read in blocks as it is handed over, never held whole.
Delivery::Next Delivery::SendByMail(const Envelope& envelope, const QueuedText& text, const std::string& route,
                                    const std::string& by) {
  if (options_.dry_run) {
    std::uint64_t handed = 0;  // what sendmail would get, LF ends
    std::string ignored;
    text.ForEachLfBlock([&handed](std::string_view block) { return handed += block.size(), true; }, &ignored);
    Tell(options_.report.listing, "would send " + Shown() + route + by + " (" + std::to_string(handed) + " bytes)");
    ++summary_.delivered;
    return kGoOn;
  }
  std::string read_failure;
  ChildEnd end = RunWithStreamedInput(
      SendmailArguments(options_.sendmail, envelope),
      [&](const InputSink& sink) { return text.ForEachLfBlock(sink, &read_failure); }, options_.timeout_seconds);
  if (!end.started && !read_failure.empty()) {
    Tell(options_.report.problem, PathOf(txt_name_) + ": " + read_failure + "; left for the next run");
    ++summary_.left;
    return kGoOn;
  }
  if (end.timed_out) {
    Tell(options_.report.problem, Shown() + ": " + options_.sendmail + " did not finish within " + std::to_string(options_.timeout_seconds) +
            " seconds and was killed; left for the next run");
    Log("left: sendmail killed after " + std::to_string(options_.timeout_seconds) + " s");
    ++summary_.left;
    return kStopAll;  // a transport that hangs would hang on the next message too
  }
  if (!end.started) {
    Tell(options_.report.problem, "cannot run " + options_.sendmail + ": " + std::strerror(end.start_error) + "; " + Shown() +
            " left for the next run");
    Log(std::string("left: cannot run sendmail: ") + std::strerror(end.start_error));
    ++summary_.left;
    return kStopAll;  // the next message would fare no better
  }
  if (!end.exited || end.code != 0) {
    const std::string how = ChildEndInWords(end);
    Tell(options_.report.problem, Shown() + ": " + options_.sendmail + " " + how + "; left for the next run");
    Log("left: sendmail " + how);
    ++summary_.left;
    return kGoOn;
  }
  if (!Remove()) {
    Log("handed over, not removed");
    return kStopQueue;
  }
  Log("sent");
  ++summary_.delivered;
  if (options_.verbose) Tell(options_.report.listing, "sent " + Shown() + route + by);
  return kGoOn;
}

// The send step of an NNTP route: the server's answer decides what becomes
// of the pair (removed, held with the answer kept, or left for the next run).
Delivery::Next Delivery::SendByNntp(const Route& route, const Envelope& envelope, const QueuedText& text) {
  const std::string to = " to " + envelope.recipient + " by " + route.shown;
  std::string why;
  if (!CheckQueuedArticle(text, &why)) {
    Hold(txt_name_ + " is no article in news-by-mail form: " + why);
    return kGoOn;
  }
  if (!route.post && QueuedMessageId(text.head()).empty()) {
    Hold(txt_name_ + " has no Message-ID to offer by IHAVE");
    return kGoOn;
  }
  if (options_.dry_run) {
    Tell(options_.report.listing, "would send " + Shown() + " from " + envelope.sender + to + " (" +
                                      std::to_string(text.size()) + " bytes)");
    ++summary_.delivered;
    return kGoOn;
  }
  const RouteResult sent = nntp_.Send(route, text);
  if (sent.route_closed && !sent.first_closing) {
    Log("left: " + route.shown + " is closed for this run: " + sent.reply);
    ++summary_.left;
    return kGoOn;
  }
  switch (sent.verdict) {
    case OfferVerdict::kTaken:
      if (!Remove()) {
        Log("sent by " + route.shown + ", not removed: " + sent.reply);
        return kStopQueue;
      }
      Log("sent by " + route.shown + ": " + sent.reply);
      ++summary_.delivered;
      if (options_.verbose) Tell(options_.report.listing, "sent " + Shown() + " from " + envelope.sender + to);
      return kGoOn;
    case OfferVerdict::kHadIt:
      if (!Remove()) {
        Log("already there at " + route.shown + ", not removed: " + sent.reply);
        return kStopQueue;
      }
      Tell(options_.report.problem, Shown() + ": " + route.shown + " has it already (" + sent.reply + "); removed");
      Log("already there at " + route.shown + ": " + sent.reply);
      ++summary_.delivered;
      return kGoOn;
    case OfferVerdict::kRefused: {
      const std::string held = Hold("refused by " + route.shown + ": " + sent.reply);
      if (!held.empty()) {
        int err = 0;
        WriteNewFileDurably(c_.open->held, held + ".reply", sent.reply + "\n", 0600, &err);
        TellOperator(route, envelope, sent.reply, c_.open->held.PathOf(held) + ".txt");
      }
      return kGoOn;
    }
    case OfferVerdict::kNoPermission:
      Tell(options_.report.problem, Shown() + ": " + route.shown + " does not let this client post or feed (" +
                                        sent.reply + "); nothing more is sent over it in this run; left for the next run");
      Log("left: " + route.shown + " refused this client: " + sent.reply);
      summary_.refused_client = true;
      ++summary_.left;
      return kGoOn;
    case OfferVerdict::kTryLater:
      break;
  }
  Tell(options_.report.problem, Shown() + ": not sent by " + route.shown + ": " + sent.reply + "; left for the next run");
  Log("left: " + route.shown + ": " + sent.reply);
  ++summary_.left;
  return kGoOn;
}

// The operator who queued a refused message hears of it as a bounce would have told them.
void Delivery::TellOperator(const Route& route, const Envelope& envelope, const std::string& reply,
                            const std::string& held) {
  const std::string mail = "To: " + envelope.sender + "\nSubject: tavorin-deliver: " + Shown() + " refused by " +
                           route.server.host + "\nAuto-Submitted: auto-replied\n\n"
                           "The news server at " + route.shown + " refused the message" + about_ +
                           " for good:\n\n    " + reply + "\n\nIt was moved to " + held +
                           " and will not be sent again.\n";
  ChildEnd end = RunWithInput({options_.sendmail, "-oi", "--", envelope.sender}, mail, options_.timeout_seconds);
  if (end.started && end.exited && end.code == 0) return;
  Tell(options_.report.problem, Shown() + ": the refusal could not be mailed to " + envelope.sender + " through " +
                                    options_.sendmail);
}

bool Delivery::Removable() {
  for (const std::string& name : {c_.pair.wrk_name, txt_name_}) {
    int err = 0;
    if (CouldRemoveName(Dir(), name, &err)) continue;
    Tell(options_.report.problem, Shown() + ": not sent: " + PathOf(name) + " could not be removed afterwards (" +
            std::strerror(err) + "), so every run would send it again; left in the queue");
    ++summary_.left;
    return false;
  }
  return true;
}

// The envelope goes first: a pair without it is no longer a message to send.
// It is renamed to this run's temporary name, so that a text a killed run
// leaves without its envelope is known, by that name, as handed over, and
// the next run's sweep removes it (queue/leftovers); only then the text goes,
// then the renamed envelope. If the envelope cannot be moved or removed, the
// next run would send the message again, so this queue is left alone until
// the operator has looked.
bool Delivery::Remove() {
  int err = 0;
  std::string away = TemporaryName(c_.pair.wrk_name);
  if (!MoveWithoutReplacing(Dir(), c_.pair.wrk_name, Dir(), away, &err)) {
    away.clear();
    // Its temporary name taken by someone else: the envelope is removed as it is.
    if (err == EEXIST && RemoveName(Dir(), c_.pair.wrk_name, &err)) err = 0;
    if (err != 0 && err != ENOENT) {
      Tell(options_.report.problem, PathOf(c_.pair.wrk_name) + ": handed over, but cannot be removed: " + std::strerror(err) +
              "; the next run would send it again unless it is removed by hand; this queue is stopped");
      summary_.trouble = true;
      return false;
    }
  }
  if (!RemoveName(Dir(), txt_name_, &err) && err != ENOENT) {  // gone already: as good as removed
    Tell(options_.report.problem, PathOf(txt_name_) + ": handed over, but cannot be removed: " + std::strerror(err));
    summary_.trouble = true;
  }
  if (!away.empty()) RemoveName(Dir(), away, &err);
  return true;
}

// Servers drop control messages older than their cutoff (ten days on a stock
// news server): the operator hears of a message that waits long before that.
void Delivery::WarnIfOld(std::string_view message) {
  const std::optional<std::int64_t> date = ArticleDateSeconds(message);
  if (!date) return;
  const ClockReading now = ReadJstClock();
  const std::int64_t age =
      SecondsOfJstReading(now.year, now.month, now.day, now.hour, now.minute, now.second) - *date;
  if (age < static_cast<std::int64_t>(kOldMessageDays) * 86400) return;
  Tell(options_.report.problem, Shown() + ": queued " + std::to_string(age / 86400) +
          " days ago; news servers drop control messages older than ten days");
}

// Moved, never deleted or sent: the operator decides. The pair keeps its
// number; when held/ already has that number, a suffix keeps both.
std::string Delivery::Hold(const std::string& why) {
  const std::string held_path = PathOf(kHeldName);
  if (options_.dry_run) {
    Tell(options_.report.listing, "would hold " + Shown() + ": " + why);
    ++summary_.held;
    return {};
  }
  int err = 0;
  Directory& held = c_.open->held;
  if (!held.open() && !OpenSubdirectory(Dir(), kHeldName, 0750, held, &err)) {
    Tell(options_.report.problem, Shown() + ": " + why + "; cannot use " + held_path + ": " +
            (err == ENOTDIR || err == ELOOP ? std::string("not a directory (a link or a file in its place)")
                                            : std::strerror(err)));
    ++summary_.left;
    return {};
  }
  std::vector<std::string> taken;
  if (!ListNames(held, &taken, &err)) taken.clear();
  for (std::string& name : taken) name = AsciiLowered(name);
  std::string base = std::to_string(c_.pair.number);
  for (int i = 1; std::count(taken.begin(), taken.end(), AsciiLowered(base) + ".wrk") ||
                  std::count(taken.begin(), taken.end(), AsciiLowered(base) + ".txt");
       ++i) {
    base = std::to_string(c_.pair.number) + "-" + std::to_string(i);
  }
  // The text first: a run killed in between leaves an envelope without its
  // text, which the next run holds too, never a text that nothing removes.
  if (!txt_name_.empty() && !MoveWithoutReplacing(Dir(), txt_name_, held, base + ".txt", &err)) {
    Tell(options_.report.problem, Shown() + ": " + why + "; cannot move " + txt_name_ + " into " + held_path + ": " +
                                      std::strerror(err));
    ++summary_.left;
    return {};
  }
  if (!MoveWithoutReplacing(Dir(), c_.pair.wrk_name, held, base + ".wrk", &err)) {
    Tell(options_.report.problem, Shown() + ": " + why + "; cannot move it into " + held_path + ": " + std::strerror(err));
    summary_.trouble = true;
    return {};
  }
  Tell(options_.report.problem, Shown() + ": " + why + "; not sent, moved to " + held.PathOf(base) + ".*");
  Log("held: " + why);
  ++summary_.held;
  return base;
}

// One message, from its envelope read to its removal, is one step that a
// signal (SIGINT, SIGHUP, SIGTERM, SIGQUIT) does not cut: it arrives once the
// step is finished, or undone by a failed hand-over, and ends the run before
// the next message (dos/run_files, as for tavorin). A hand-over takes at
// most --timeout seconds.
Delivery::Next DeliverInOneStep(const Candidate& c, const DeliverOptions& options, DeliverySummary& summary,
                                NntpRoutes& nntp) {
  SignalsDeferred deferred;
  return Delivery(c, options, summary, nntp).Run();
}

// The queue directory through its spool's descriptor, by the rules tavorin
// queues by (queue/queue_turn): a problem with either is one line.
bool OpenQueueOf(const QueueDirectory& queue, Directory& dir, QueueDirectoryProblem* problem, int* err) {
  std::string_view path = queue.dos_dir;
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind('\\');
  const std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const std::string spool(slash == std::string_view::npos ? "." : path.substr(0, slash));
  return OpenQueueDirectory(ShortText::Truncating(spool), name.c_str(), dir, problem, err);  // a part of a DOS path
}

}  // namespace

std::vector<QueuedPair> CompletePairs(const std::vector<std::string>& names) {
  std::map<unsigned long long, std::vector<std::string>> texts;
  for (const std::string& name : names) {
    unsigned long long n;
    if (ParseQueueFileName(name, kTextExtension, &n)) texts[n].push_back(name);
  }
  std::vector<QueuedPair> pairs;
  for (const std::string& name : names) {
    QueuedPair pair;
    if (!ParseQueueFileName(name, kEnvelopeExtension, &pair.number)) continue;
    pair.wrk_name = name;
    // Digits and letter case as the envelope spells them; another .txt of the
    // same number (0042.txt beside 42.wrk) is not this pair's.
    std::string want = AsciiLowered(name.substr(0, name.size() - 3)) + "txt";
    for (const std::string& t : texts[pair.number]) {
      if (t == name.substr(0, name.size() - 3) + "txt") {
        pair.txt_name = t;
        break;
      }
      if (AsciiLowered(t) == want && pair.txt_name.empty()) pair.txt_name = t;
    }
    pairs.push_back(pair);
  }
  std::sort(pairs.begin(), pairs.end(), [](const QueuedPair& a, const QueuedPair& b) {
    return a.number != b.number ? a.number < b.number : a.wrk_name < b.wrk_name;
  });
  SortInQueueOrder(pairs, [](const QueuedPair& p) { return p.number; });
  return pairs;
}

std::vector<std::string> SendmailArguments(const std::string& sendmail, const Envelope& envelope) {
  return {sendmail, "-oi", "-f", envelope.sender, "--", envelope.recipient};
}

namespace {

// Opens a queue through its spool and takes its deliver.lock (not for a dry
// run); false, said through `options.report`, when the queue is left alone.
bool OpenAndLockQueue(const QueueDirectory& queue, OpenQueue& open, const DeliverOptions& options,
                      DeliverySummary& summary, std::set<std::string>& told) {
  int err = 0;
  QueueDirectoryProblem problem;
  if (!OpenQueueOf(queue, open.dir, &problem, &err)) {
    if (problem) {
      // A SpoolDir's problem is both queues' and said once.
      const std::string line = problem.what + "; nothing sent from it; " + problem.fix;
      if (told.insert(line).second) Tell(options.report.problem, line);
      summary.trouble = true;
    } else if (err != ENOENT) {
      Tell(options.report.problem, HostPath(queue.dos_dir) + ": cannot read: " +
              (err == ENOTDIR || err == ELOOP ? std::string("not a directory") : std::strerror(err)));
      summary.trouble = true;
    } else if (queue.required) {
      Tell(options.report.problem, HostPath(queue.dos_dir) + ": no such directory (is SpoolDir in NETWORK.DEF right?)");
      summary.trouble = true;
    }
    return false;  // a site that never relays need not have the relay queue
  }
  if (options.dry_run) return true;
  const Directory& dir = open.dir;
  const LockAttempt attempt = TakeLock(dir, kDeliverLockName, LockWaitLimit(), nullptr, open.lock);
  switch (attempt.outcome) {
    case LockOutcome::kLocked:
      if (!attempt.unguarded.empty()) Tell(options.report.problem, "warning: " + attempt.unguarded);
      return true;
    case LockOutcome::kBusy:
      Tell(options.report.problem, attempt.path + " is held by " + (attempt.holder.empty() ? "another run" : attempt.holder) +
              "; gave up after " + std::to_string(LockWaitLimit().count() / 1000) + " seconds (" +
              kLockWaitVariable + "); its queue is left to that run");
      ++summary.left;
      return false;
    case LockOutcome::kUnusable:
      Tell(options.report.problem, attempt.problem);
      break;
    case LockOutcome::kFailed:
      Tell(options.report.problem, attempt.path + ": cannot lock: " + std::strerror(attempt.err));
      break;
    case LockOutcome::kNotTaken:
      Tell(options.report.problem, NotTakenLine(attempt) + "; nothing sent from " + dir.host);
      break;
  }
  summary.trouble = true;
  return false;
}

}  // namespace

DeliverySummary DeliverQueues(const std::vector<QueueDirectory>& queues, const DeliverOptions& options) {
  DeliverySummary summary;
  std::vector<OpenQueue> open(queues.size());
  std::vector<Candidate> candidates;
  std::set<std::string> told;
  for (std::size_t q = 0; q < queues.size(); ++q) {
    if (!OpenAndLockQueue(queues[q], open[q], options, summary, told)) continue;
    const Directory& dir = open[q].dir;
    std::vector<std::string> names;
    if (int err = 0; !ListNames(dir, &names, &err)) {
      Tell(options.report.problem, dir.host + ": cannot read: " + std::strerror(err));
      summary.trouble = true;
      continue;
    }
    // What a killed run (this program's or tavorin's) left behind goes first.
    if (!options.dry_run) RemoveLeftoversOfDeadRuns(dir, names);
    for (const QueuedPair& pair : CompletePairs(names)) candidates.push_back({pair, &queues[q], &open[q]});
  }
  // Both queues draw their numbers from one series: together they are in the order queued.
  SortInQueueOrder(candidates, [](const Candidate& c) { return c.pair.number; });

  std::vector<bool> stopped(queues.size(), false);
  bool stop_all = false;
  NntpRoutes nntp(options.timeout_seconds);
  for (const Candidate& c : candidates) {
    std::size_t q = static_cast<std::size_t>(c.queue - queues.data());
    if (stop_all || stopped[q]) {
      ++summary.left;
      continue;
    }
    Delivery::Next next = DeliverInOneStep(c, options, summary, nntp);
    if (next == Delivery::kStopQueue) stopped[q] = true;
    if (next == Delivery::kStopAll) stop_all = true;
  }
  nntp.CloseAll();
  for (OpenQueue& queue : open) ReleaseLock(queue.lock);
  return summary;
}
