#include "queue/leftovers.h"
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The number of a process that has ended (and been reaped).
std::string DeadProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

class LeftoversTest : public SiteRootTest {
 protected:
  void Link(const std::string& from, const std::string& to) const {
    ASSERT_EQ(link(site.Path(from).c_str(), site.Path(to).c_str()), 0) << to;
  }
  // The sweep a run makes of the queue \\q\\ before it takes a number;
  // `listed` gets the names it leaves, as the caller goes on to use them.
  static void SweepQueue(Lines* listed) {
    Directory dir;
    int err = 0;
    ASSERT_TRUE(OpenDirectory("\\q\\", dir, &err));
    ASSERT_TRUE(ListNames(dir, listed, &err));
    RemoveLeftoversOfDeadRuns(dir, *listed);
  }
};

}  // namespace

TEST_F(LeftoversTest, TemporariesOfDeadRunsGoAndTheirUnenvelopedTextsWithThem) {
  const std::string dead = DeadProcess();
  const std::string alive = std::to_string(getppid());  // runs as long as this test does
  const std::string q = "q/";
  // Linked by a dead run, never given an envelope: both names go.
  site.Write(q + "42.txt." + dead + ".tmp", "complete text");
  Link(q + "42.txt." + dead + ".tmp", q + "42.txt");
  // Linked and enveloped (the run died before removing its temporary): the pair stays.
  site.Write(q + "43.txt." + dead + ".tmp", "queued text");
  Link(q + "43.txt." + dead + ".tmp", q + "43.txt");
  site.Write(q + "43.wrk", "envelope");
  // The same, the envelope in another letter case.
  site.Write(q + "47.txt." + dead + ".tmp", "queued text");
  Link(q + "47.txt." + dead + ".tmp", q + "47.txt");
  site.Write(q + "47.WRK", "envelope");
  // A 44.txt of someone else beside a dead run's half-written temporary: not the run's, it stays.
  site.Write(q + "44.txt", "another writer's text");
  site.Write(q + "44.txt." + dead + ".tmp", "half");
  site.Write(q + "45.wrk." + dead + ".tmp", "half an envelope");
  site.Write(q + "sequence.seq." + dead + ".tmp", "4");
  // The temporary of a run that still runs, and of this very process (which has made none yet).
  site.Write(q + "46.txt." + alive + ".tmp", "being written");
  site.Write(q + "48.txt." + std::to_string(getpid()) + ".tmp", "left by an earlier process of this number");
  // Names of other shapes: the mailer's, the deliverer's, older temporaries, look-alikes.
  const Lines others = {"deliver.lock", "queue.lock", "42.tmp", "seq123.tmp", "x.txt." + dead + ".tmp",
                        "42.txt.12a.tmp", "42.doc." + dead + ".tmp", "42.txt." + dead + ".TMP", "50.txt",
                        "sequence.seq"};
  for (const std::string& name : others) site.Write(q + name, "other");
  site.Write(q + "held/49.txt." + dead + ".tmp", "held");

  Lines listed;
  ASSERT_NO_FATAL_FAILURE(SweepQueue(&listed));

  Lines expected = {"43.txt", "43.wrk", "44.txt", "46.txt." + alive + ".tmp", "47.WRK", "47.txt", "held"};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(site.List("q"), expected);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);  // what is left, as the caller goes on to use it
  EXPECT_EQ(site.Read(q + "43.txt"), "queued text");
  EXPECT_EQ(site.Read(q + "44.txt"), "another writer's text");
  EXPECT_EQ(site.List(q + "held"), Lines{"49.txt." + dead + ".tmp"});
}

// A deliverer killed after the hand-over, once it had renamed the envelope
// away: the text it leaves was sent, and goes with the renamed envelope. A
// text with a second name (a queue writer's, before its envelope) or beside
// an envelope of its number is not that message and stays.
TEST_F(LeftoversTest, ATextWhoseEnvelopeADeadDelivererRenamedAwayWasSentAndGoes) {
  const std::string dead = DeadProcess();
  const std::string alive = std::to_string(getppid());
  const std::string q = "q/";
  site.Write(q + "42.txt", "sent");
  site.Write(q + "42.wrk." + dead + ".tmp", "envelope");
  site.Write(q + "0043.TXT", "sent, spelt the DOS way");
  site.Write(q + "0043.WRK." + dead + ".tmp", "envelope");
  // A queue writer drew 44 since and has linked its text, not yet its envelope.
  site.Write(q + "44.txt." + alive + ".tmp", "being queued");
  Link(q + "44.txt." + alive + ".tmp", q + "44.txt");
  site.Write(q + "44.wrk." + dead + ".tmp", "envelope");
  // 45 was queued again since, whole.
  site.Write(q + "45.txt", "queued");
  site.Write(q + "45.wrk", "envelope");
  site.Write(q + "45.wrk." + dead + ".tmp", "envelope");
  // A live deliverer's: still at work.
  site.Write(q + "46.txt", "being sent");
  site.Write(q + "46.wrk." + alive + ".tmp", "envelope");

  Lines listed;
  ASSERT_NO_FATAL_FAILURE(SweepQueue(&listed));
  Lines expected = {"44.txt", "44.txt." + alive + ".tmp", "45.txt", "45.wrk", "46.txt", "46.wrk." + alive + ".tmp"};
  EXPECT_EQ(site.List("q"), expected);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}
