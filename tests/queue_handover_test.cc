// The moment a message becomes queued, through the built binary with the
// fault shim: what happens after it (a reader that has quit, a signal) never
// turns the queued message into a failure, and what another writer does just
// before it (an envelope name taken under our text, a work file put in place
// of ours) never leaves our text for someone else's envelope to send.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

void InstallSite(const TempSite& site) {
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Handover Ltd.\r\n");
}

ToolResult RunWithShim(const TempSite& site, const std::string& variable, const std::string& value) {
  ToolRun run{.args = {"-n", "local.handover"}, .env = site.StandardEnv(), .timeout_ms = 20000};
  run.preload = TAVORIN_WRITE_FAULT_SHIM;
  run.env[variable] = value;
  return site.Run(run);
}

// The number of a process that has ended (and been reaped).
std::string DeadProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

const std::string kNow = "tavorin: Tavorin(newgroup) Send Procsess Now";

}  // namespace

// A caller that retries on a failure would queue the message twice.
TEST(AfterQueueing, AReaderThatQuitOrASignalStillEndsWithSuccess) {
  struct Case {
    const char* what;
    const char* variable;
    const char* value;
    const char* warning;
    const char* sequence;  // the number file afterwards
  };
  const Case cases[] = {
      {"stdout closed after the progress line", "TAVORIN_FAIL_STDOUT_AFTER", "Now",
       "tavorin: warning: the message is queued, but standard output failed: Broken pipe\n", "42\r\n"},
      {"SIGTERM as the number is written", "TAVORIN_SIGNAL_AT_WRITE", "*/mqueue/sequence.seq",
       "tavorin: warning: interrupted after the message was queued; it stays queued (the queue number may not "
       "have been stored)\n",
       "42\r\n"},
  };
  for (const Case& c : cases) {
    TempSite site;
    InstallSite(site);
    ToolResult r = RunWithShim(site, c.variable, c.value);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, CrLf({"tavorin: start", kNow})) << c.what;
    EXPECT_EQ(r.err, c.warning) << c.what;
    // The pair stays whole; the temporaries (the number's included) and the work file are gone.
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"})) << c.what;
    EXPECT_EQ(site.Read("spool/mqueue/42.wrk"),
              CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}))
        << c.what;
    EXPECT_NE(site.Read("spool/mqueue/42.txt").find("NControl: newgroup local.handover\r\n"), std::string::npos);
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), c.sequence) << c.what;
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.what;
  }
}

// Someone creates 42.wrk between our link of 42.txt and our link of 42.wrk.
TEST(OtherWriters, AnEnvelopeNameTakenUnderOurTextLeavesNoTextOfOurs) {
  TempSite site;
  InstallSite(site);
  ToolResult r = RunWithShim(site, "TAVORIN_SQUAT_AFTER_LINK", "*/mqueue/42.txt");
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(r.out, CrLf({"tavorin: start", kNow, "tavorin: \\spool\\mqueue\\42.wrk" + Sjis(" が書けません.")}));
  EXPECT_EQ(r.err, "tavorin: " + site.Path("spool/mqueue/42.wrk") + ": File exists\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/42.wrk"), "squatter\r\n");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
  EXPECT_EQ(site.List("tmp"), Lines{});
}

// In a TMP that others may write, the work file is renamed away after it was
// written and another article put in its place before it is queued.
TEST(OtherWriters, AWorkFilePutInPlaceOfOursIsNotQueued) {
  TempSite site;
  InstallSite(site);
  ToolResult r = RunWithShim(site, "TAVORIN_SWAP_AT_CLOSE", site.Path("tmp/tavorin.*.WK"));
  EXPECT_EQ(r.status, 5) << r.err;
  const Lines out = SplitCrLf(MaskWorkFileNames(r.out));
  EXPECT_EQ(out, (Lines{"tavorin: start", kNow,
                        "tavorin: \\tmp\\tavorin.<unique>.WK" + Sjis(" の入力が出来ません.")}));
  EXPECT_EQ(MaskWorkFileNames(r.err),
            "tavorin: " + site.Path("tmp/tavorin.<unique>.WK") + ": not the work file this run wrote (replaced meanwhile)\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));
  // The file in place of ours went with the run's end; the moved original is left.
  const Lines left = site.List("tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with(".WK.orig")) << left[0];
}

// The queue lock covers both queues, so every run clears what dead runs left
// in both, not only in the queue it writes.
TEST(OtherRuns, EachRunClearsDeadRunsTemporariesInBothQueues) {
  TempSite site;
  InstallSite(site);
  const std::string dead = DeadProcess();
  site.Write("spool/rqueue/7.txt." + dead + ".tmp", "half a relayed text");
  site.Write("spool/rqueue/8.txt", "queued");
  site.Write("spool/rqueue/8.wrk", "envelope");
  ToolResult r = site.Run(ToolRun{.args = {"-n", "local.handover"}, .env = site.StandardEnv()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(site.List("spool/rqueue"), (Lines{"8.txt", "8.wrk"}));
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"}));
}

namespace {

// What a run left in the queue: the numbers of complete pairs, and the names
// that are no part of one (a text without its envelope, an envelope without
// its text, a temporary).
struct QueueState {
  std::vector<std::string> pairs;
  std::vector<std::string> debris;
};

QueueState StateOf(const TempSite& site) {
  QueueState state;
  const Lines names = site.List("spool/mqueue");
  auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  for (const std::string& name : names) {
    if (name == "queue.lock" || name == "sequence.seq") continue;
    const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    if (name.ends_with(".txt") && has(stem + ".wrk")) {
      state.pairs.push_back(stem);
    } else if (!(name.ends_with(".wrk") && has(stem + ".txt"))) {
      state.debris.push_back(name);
    }
  }
  return state;
}

}  // namespace

// A run ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT at any step (every write,
// close, link, rename and unlink, just before or just after it) either ends
// with status 0 and its pair queued whole, or with the signal and nothing
// queued; it leaves no text without its envelope and no temporary, and the
// next run queues as usual. The full table runs under CI=true.
TEST(Signals, ARunSignalledAtAnyStepQueuesItsPairWholeOrNothing) {
  const char* ci = std::getenv("CI");
  const int runs = ci != nullptr && std::string(ci) == "true" ? 2000 : 400;
  rlimit no_core{};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action would write one

  TempSite probe;
  InstallSite(probe);
  ASSERT_EQ(RunWithShim(probe, "TAVORIN_COUNT_STEPS", probe.Path("steps")).status, 0);
  const int steps = std::stoi(probe.Read("steps"));
  ASSERT_GT(steps, 10);

  constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  constexpr int kWorkers = 6;
  struct Tally {
    int queued = 0, nothing = 0, queued_despite_signal = 0;
    std::vector<std::string> faults;
  };
  std::vector<Tally> tallies(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      TempSite site;
      InstallSite(site);
      Tally& tally = tallies[w];
      for (int i = w; i < runs; i += kWorkers) {
        // Every step, each side of it and each signal in turn.
        const int step = 1 + i % steps;
        const bool after = (i / steps) % 2 == 1;
        const int sig = kSignals[(i / (2 * steps)) % 4];
        const std::string at = std::to_string(step) + ":" + std::to_string(sig) + (after ? ":after" : ":before");
        const std::size_t before = StateOf(site).pairs.size();
        const ToolResult r = RunWithShim(site, "TAVORIN_SIGNAL_AT_STEP", at);
        const QueueState state = StateOf(site);
        const std::string where = "signal " + at + ": status " + std::to_string(r.status) + " " + r.err;
        if (!state.debris.empty()) tally.faults.push_back(where + " left " + state.debris.front());
        if (r.status == 0 && state.pairs.size() == before + 1) {
          ++tally.queued;
          if (!r.err.empty()) ++tally.queued_despite_signal;
        } else if (r.status != 0 && state.pairs.size() == before) {
          ++tally.nothing;
        } else {
          tally.faults.push_back(where + " with " + std::to_string(state.pairs.size() - before) + " pairs more");
        }
      }
      const std::size_t before = StateOf(site).pairs.size();
      const ToolResult r = site.Run(ToolRun{.args = {"-n", "local.after"}, .env = site.StandardEnv()});
      if (r.status != 0 || StateOf(site).pairs.size() != before + 1 || !StateOf(site).debris.empty()) {
        tally.faults.push_back("the normal run after them: status " + std::to_string(r.status) + " " + r.err);
      }
      if (!site.List("tmp").empty()) tally.faults.push_back("TMP keeps " + site.List("tmp").front());
    });
  }
  for (std::thread& t : workers) t.join();
  Tally total;
  for (const Tally& t : tallies) {
    total.queued += t.queued;
    total.nothing += t.nothing;
    total.queued_despite_signal += t.queued_despite_signal;
    total.faults.insert(total.faults.end(), t.faults.begin(), t.faults.end());
  }
  std::string faults;
  for (std::size_t k = 0; k < total.faults.size() && k < 12; ++k) faults += total.faults[k] + "\n";
  EXPECT_EQ(total.faults.size(), 0u) << faults;
  EXPECT_EQ(total.queued + total.nothing, runs);
  // The windows this is about were reached: signals that stopped a run before
  // its pair was whole, and signals after it that still ended with success.
  EXPECT_GT(total.nothing, 0);
  EXPECT_GT(total.queued_despite_signal, 0);
  std::printf("%d runs over %d steps: %d queued (%d of them signalled after queueing), %d queued nothing\n", runs,
              steps, total.queued, total.queued_despite_signal, total.nothing);
}

// tavorin and tavorin-deliver share one rule for host names and addresses:
// whatever tavorin queues, the deliverer sends; anything else tavorin refuses
// before it queues anything, with one line naming the value.
TEST(OneVocabulary, WhatTavorinQueuesTheDelivererSends) {
  const std::string label63(63, 'a'), label64(64, 'a');
  struct Case {
    std::string what;
    std::string destination;  // an alias value's host; empty: the site's own names below
    std::string hostname = "gw", domainname = "site.example";
    bool queued;
    std::string refused_value;  // named in the refusal
  };
  const std::vector<Case> cases = {
      {"a plain host", "peer.example.jp", "gw", "site.example", true, ""},
      {"an underscore", "peer_1.example.jp", "gw", "site.example", false, "peer_1.example.jp"},
      {"a final dot", "hub.example.jp.", "gw", "site.example", false, "hub.example.jp."},
      {"an empty label", "peer..example.jp", "gw", "site.example", false, "peer..example.jp"},
      {"a dot first", ".peer.example.jp", "gw", "site.example", false, ".peer.example.jp"},
      {"a hyphen last in a label", "peer-.example.jp", "gw", "site.example", false, "peer-.example.jp"},
      {"a 63-byte label", label63 + ".example.jp", "gw", "site.example", true, ""},
      {"a 64-byte label", label64 + ".example.jp", "gw", "site.example", false, label64 + ".example.jp"},
      {"a quoted domain", "", "gw", "\"yamada.example.jp\"", false, "gw.\"yamada.example.jp\""},
      {"a full host name in Hostname", "", "gw.yamada.example.jp", "yamada.example.jp", true, ""},
      {"a 64-byte label in Hostname", "", label64, "site.example", false, label64 + ".site.example"},
  };
  for (const Case& c : cases) {
    TempSite site;
    InstallSite(site);
    site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          " + c.hostname,
                                        "define     Domainname        " + c.domainname,
                                        "directory  SpoolDir          \\spool"}));
    ToolRun run{.args = {"-n", "local.vocabulary"}, .env = site.StandardEnv(), .timeout_ms = 20000};
    if (!c.destination.empty()) {
      site.Write("home/VELK.RC", CrLf({"alias under news@" + c.destination}));
      run.args = {"-s", "under"};
    }
    const ToolResult r = site.Run(run);
    if (!c.queued) {
      EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
      const std::string line = c.destination.empty() ? "tavorin: " + c.refused_value + Sjis(" はホスト名に使えません.")
                                                     : "tavorin: " + Sjis("宛先 ") + c.refused_value +
                                                           Sjis(" はホスト名に使えません.");
      EXPECT_NE(r.out.find(line + "\r\n"), std::string::npos) << c.what << "\n" << r.out;
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"}) << c.what;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    ToolRun deliver;
    deliver.binary = deliver.argv0 = TAVORIN_DELIVER_BINARY;
    deliver.args = {"--sendmail", "/bin/true", "--dry-run"};
    deliver.env = site.StandardEnv();
    const ToolResult d = site.Run(deliver);
    EXPECT_EQ(d.status, 0) << c.what << "\n" << d.out << d.err;
    EXPECT_NE(d.out.find("would send "), std::string::npos) << c.what << "\n" << d.out << d.err;
  }
}

// A SpoolDir so long that a queue file's path would not fit is refused,
// naming the directory, before anything is written; one that fits queues.
TEST(OneVocabulary, ASpoolDirTooLongForItsQueueFilesIsRefusedNamingIt) {
  for (const std::size_t length : {std::size_t{200}, std::size_t{230}}) {
    TempSite site;
    InstallSite(site);
    const std::string dir = "\\" + std::string(length - 1, 's');
    site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                        "directory SpoolDir " + dir}));  // the line fits in 255 bytes
    const std::string host_dir = site.Path(std::string(length - 1, 's'));
    site.MakeDir(std::string(length - 1, 's') + "/mqueue");
    site.MakeDir(std::string(length - 1, 's') + "/rqueue");
    const ToolResult r = site.Run(ToolRun{.args = {"-n", "local.test"}, .env = site.StandardEnv()});
    const bool fits = length + 35 <= 255;  // "\rqueue\99999999.wrk.<pid>.tmp" and room for the number
    if (fits) {
      EXPECT_EQ(r.status, 0) << length << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 5) << length;
    const std::string said = ": the paths of the queue files in it would be longer than 255 bytes; nothing queued; "
                             "give SpoolDir in NETWORK.DEF a shorter directory\n";
    EXPECT_NE(r.err.find("tavorin: " + host_dir.substr(0, 200)), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(said)) << r.err;
    EXPECT_EQ(site.List(std::string(length - 1, 's') + "/mqueue"), Lines{});
  }
}
