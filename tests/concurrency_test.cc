// Many runs on one site at the same moment: they share the work file name and
// the queue number, so they must take turns; every run's article is queued
// once, under a number of its own, and the number file ends at the highest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kRuns = 32;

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

  // Round 0: the runs are held at the work file's directory until all have
  // started, then let go together. Round 1: started freely, every second one
  // into the relay queue, which draws from the same numbers.
  std::map<long, Queued> before;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int gate = -1;
    if (round == 0) {
      gate = open(site.Path("tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(flock(gate, LOCK_EX), 0);
    }
    std::vector<RunningTool> running;
    for (int i = 0; i < kRuns; ++i) {
      ToolRun run{.args = {"-n", "local.g" + std::to_string(i)}, .env = site.StandardEnv(), .timeout_ms = 60000};
      if (round == 1 && i % 2 == 1) run.args.push_back("-q");
      running.push_back(site.Start(run));
    }
    if (gate >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
