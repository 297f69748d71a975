// Many runs on one site at the same moment: they share the work file name and
// the queue number, so they must take turns; every run's article is queued
// once, under a number of its own, and the number file ends at the highest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kRuns = 32;
// What a run says when it stands at the queue lock, and the tail of its prompt for typed text.
constexpr char kWaitingLine[] = "tavorin: waiting for another run to finish queueing\n";
constexpr char kPrompt[] = "[CTRL+Z ";

struct Queued {
  std::string queue;
  Lines txt;
  Lines wrk;
};

// Every pair in both queues, by number.
std::map<long, Queued> AllPairs(const TempSite& site) {
  std::map<long, Queued> pairs;
  for (const std::string queue : {"mqueue", "rqueue"}) {
    for (const std::string& name : site.List("spool/" + queue)) {
      if (!name.ends_with(".wrk")) continue;
      std::string base = "spool/" + queue + "/" + name.substr(0, name.size() - 4);
      long n = std::stol(name);
      EXPECT_FALSE(pairs.count(n)) << "number " << n << " in both queues";
      pairs[n] = {queue, SplitCrLf(site.Read(base + ".txt")), SplitCrLf(site.Read(base + ".wrk"))};
    }
  }
  return pairs;
}

}  // namespace

TEST(Concurrency, ThirtyTwoRunsAtOnceQueueThirtyTwoDistinctArticles) {
  TempSite site;
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Concurrency Ltd.\r\n");
  site.Write("home/SIGNATUR", CrLf({"-- ", "signature end"}));

  // Round 0: the runs are held at the queue lock until all have started,
  // then let go together. Round 1: started freely, every second one
  // into the relay queue, which draws from the same numbers.
  std::map<long, Queued> before;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int gate = -1;
    if (round == 0) {
      gate = open(site.Path("spool/mqueue/queue.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_EQ(flock(gate, LOCK_EX), 0);
    }
    std::vector<RunningTool> running;
    for (int i = 0; i < kRuns; ++i) {
      ToolRun run{.args = {"-n", "local.g" + std::to_string(i)}, .env = site.StandardEnv(), .timeout_ms = 60000};
      if (round == 1 && i % 2 == 1) run.args.push_back("-q");
      running.push_back(site.Start(run));
    }
    if (gate >= 0) {
      // Every run says it waits: all of them stand at the lock, none past it.
      for (RunningTool& r : running) {
        ASSERT_TRUE(WaitForOutput(r, 2, kWaitingLine)) << "a run never reached the lock: " << r.err_seen;
      }
      EXPECT_EQ(AllPairs(site).size(), before.size()) << "a run queued past the held lock";
      close(gate);
    }
    for (RunningTool& r : running) {
      ToolResult result = FinishTool(r);
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(result.out, CrLf({"tavorin: start", "tavorin: Tavorin(newgroup) Send Procsess Now", "tavorin: end"}));
    }

    std::map<long, Queued> after = AllPairs(site);
    ASSERT_EQ(after.size(), before.size() + kRuns);
    std::set<std::string> groups;
    for (const auto& [n, q] : after) {
      if (before.count(n)) {
        EXPECT_EQ(q.txt, before[n].txt) << "pair " << n << " changed";
        continue;
      }
      EXPECT_GT(n, before.empty() ? 41 : before.rbegin()->first);
      ASSERT_GE(q.txt.size(), 10u) << n;
      EXPECT_EQ(q.txt.back(), "Nsignature end") << n;
      int group_lines = 0;
      for (const std::string& line : q.txt) {
        if (!line.starts_with("NNewsgroups: local.g")) continue;
        ++group_lines;
        std::string group = line.substr(std::string("NNewsgroups: local.g").size());
        groups.insert(group);
        bool relay = round == 1 && std::stoi(group) % 2 == 1;
        EXPECT_EQ(q.queue, relay ? "rqueue" : "mqueue") << n << " holds local.g" << group;
        EXPECT_EQ(q.wrk.size(), relay ? 2u : 3u) << n;
        EXPECT_EQ(q.txt[0].starts_with("Received: by gw.site.example ; "), relay) << n;
      }
      EXPECT_EQ(group_lines, 1) << n;
    }
    std::set<std::string> asked;
    for (int i = 0; i < kRuns; ++i) asked.insert(std::to_string(i) + ",control");
    EXPECT_EQ(groups, asked);
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), std::to_string(after.rbegin()->first) + "\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
    // Taking turns, the runs draw consecutive numbers.
    EXPECT_EQ(after.rbegin()->first - after.begin()->first + 1, static_cast<long>(after.size()));
    before = after;
  }
}

// Another run holding the queue lock: the run says after a second that it
// waits, queues nothing meanwhile, and queues once the lock is free.
TEST(Concurrency, ARunThatWaitsForTheQueueLockSaysSoThenQueues) {
  TempSite site;
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Concurrency Ltd.\r\n");
  int held = open(site.Path("spool/mqueue/queue.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunningTool running = site.Start(ToolRun{.args = {"-n", "local.wait"}, .env = site.StandardEnv(), .timeout_ms = 20000});
  ASSERT_TRUE(WaitForOutput(running, 2, kWaitingLine)) << running.err_seen;
  EXPECT_EQ(AllPairs(site).size(), 0u);
  close(held);
  ToolResult r = FinishTool(running);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: Tavorin(newgroup) Send Procsess Now", "tavorin: end"}));
  EXPECT_EQ(r.err, "tavorin: waiting for another run to finish queueing\n");
  EXPECT_EQ(AllPairs(site).size(), 1u);

  // A lock that is free at once, or within the second, is taken silently.
  r = site.Run(ToolRun{.args = {"-n", "local.free"}, .env = site.StandardEnv(), .timeout_ms = 20000});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A run waiting at its console prompt holds no lock: a run started from cron
// meanwhile queues at once.
TEST(Concurrency, ARunAtItsConsolePromptHoldsNobodyUp) {
  TempSite site;
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Example\r\n");  // no report of a missing one on standard error
  // The input is written only when FinishTool is called: until then the run waits at its prompt.
  RunningTool typing = site.Start(
      ToolRun{.args = {"-n", "local.typed", "-f"}, .env = site.StandardEnv(), .input = "typed\r\n", .timeout_ms = 20000});
  ASSERT_TRUE(WaitForOutput(typing, 1, kPrompt)) << typing.out_seen;
  ASSERT_EQ(site.List("tmp").size(), 1u);
  ToolResult cron = site.Run(ToolRun{.args = {"-n", "local.cron"}, .env = site.StandardEnv(), .timeout_ms = 5000});
  EXPECT_EQ(cron.status, 0) << cron.err;
  EXPECT_EQ(cron.err, "");
  EXPECT_FALSE(cron.timed_out);
  ToolResult typed = FinishTool(typing);
  EXPECT_EQ(typed.status, 0);
  const std::map<long, Queued> pairs = AllPairs(site);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs.begin()->second.txt[7], "NNewsgroups: local.cron,control");
  EXPECT_EQ(pairs.rbegin()->second.txt[7], "NNewsgroups: local.typed,control");
}

namespace {

// Every Message-Id value in both queues (the mail header's and the
// article's), each checked for the visible form.
std::vector<std::string> AllMessageIds(const TempSite& site) {
  static const std::regex form(R"(N?Message-Id: (<GUEST\.\d\d[A-Z][a-z][a-z]\d{8}\d\d\.\d+@gw\.site\.example>))");
  std::vector<std::string> ids;
  for (const auto& [n, q] : AllPairs(site)) {
    int in_this = 0;
    for (const std::string& line : q.txt) {
      if (!line.starts_with("Message-Id: ") && !line.starts_with("NMessage-Id: ")) continue;
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, form)) << line;
      EXPECT_TRUE(line.find("." + std::to_string(n) + "@") != std::string::npos) << line;
      ids.push_back(m.size() > 1 ? m[1].str() : line);
      ++in_this;
    }
    EXPECT_EQ(in_this, 2) << n;
  }
  return ids;
}

}  // namespace

// Runs in the same second, one after the other or all at once, never give
// two messages one Message-Id: a news server would drop every later one.
TEST(MessageIds, AThousandRunsInALoopAndSixtyFourAtOnceRepeatNone) {
  TempSite site;
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  constexpr int kLoop = 1000, kAtOnce = 64;
  for (int i = 0; i < kLoop; ++i) {
    ToolRun run{.args = {"-n", "local.loop"}, .env = site.StandardEnv(), .timeout_ms = 20000};
    if (i % 4 == 3) run.args.push_back("-q");
    ToolResult r = site.Run(run);
    ASSERT_EQ(r.status, 0) << i << r.out << r.err;
  }
  std::vector<std::string> ids = AllMessageIds(site);
  ASSERT_EQ(ids.size(), 2u * kLoop);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "a Message-Id repeats";

  std::vector<RunningTool> running;
  for (int i = 0; i < kAtOnce; ++i) {
    ToolRun run{.args = {"-n", "local.once"}, .env = site.StandardEnv(), .timeout_ms = 60000};
    if (i % 2) run.args.push_back("-q");
    running.push_back(site.Start(run));
  }
  for (RunningTool& r : running) EXPECT_EQ(FinishTool(r).status, 0);
  ids = AllMessageIds(site);
  ASSERT_EQ(ids.size(), 2u * (kLoop + kAtOnce));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "a Message-Id repeats";
  std::cout << "[ ids      ] " << kLoop << " runs in a loop and " << kAtOnce << " at once: " << ids.size()
            << " Message-Ids, all distinct\n";
}
