// The moment a message becomes queued, through the built binary with the
// fault shim: what happens after it (a reader that has quit, a signal) never
// turns the queued message into a failure, and what another writer does just
// before it (an envelope name taken under our text, a work file put in place
// of ours) never leaves our text for someone else's envelope to send.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
      {"SIGTERM at the number file's rename", "TAVORIN_SIGNAL_AT_RENAME", "*/mqueue/sequence.seq",
       "tavorin: warning: interrupted after the message was queued; it stays queued (the queue number may not "
       "have been stored)\n",
       "41\r\n"},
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
  EXPECT_EQ(r.err, site.Path("spool/mqueue/42.wrk") + ": File exists\n");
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
            site.Path("tmp/tavorin.<unique>.WK") + ": not the work file this run wrote (replaced meanwhile)\n");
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
