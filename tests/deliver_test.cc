// tavorin-deliver as cron runs it, against a site whose sendmail is a script
// that records what it was given.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <fcntl.h>
#include <thread>

#include "support/log_socket.h"
#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

// Records each call as sent/<k>.args (one argument a line) and sent/<k>.in;
// bin/status holds its exit status, or "kill" to end by SIGKILL.
constexpr char kFakeSendmail[] = R"(#!/bin/sh
here=$(dirname "$0")
mkdir -p "$here/../sent"
k=$(( $(ls "$here/../sent" | grep -c '\.args$') + 1 ))
printf '%s\n' "$@" > "$here/../sent/$k.args"
cat > "$here/../sent/$k.in"
status=$(cat "$here/status" 2>/dev/null || echo 0)
[ "$status" = kill ] && kill -9 $$
exit "$status"
)";

// A CR is dropped only when an LF follows it directly, so a lone CR, also one at the very end,
// stays: "a\r\r\nb" becomes "a\r\nb". Expected texts are built with this from what was queued.
std::string Lf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// One call of the fake sendmail as read back from sent/: args holds one argument a line, each with
// its newline, and input the bytes of standard input unchanged.
struct Handed {
  std::string args, input;
};

class DeliverTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so every test starts with its own site. No bin/status
  // is written here, and without it the fake exits 0.
  void SetUp() override {
    site.InstallStandardSite();
    site.Write("bin/sendmail", kFakeSendmail);
    chmod(site.Path("bin/sendmail").c_str(), 0755);
  }

  // Runs the deliverer once and waits for it. With with_fake the fake's path is put before the
  // caller's arguments; a test that names its own sendmail, or needs the command line to be
  // exactly its own, passes false.
  ToolResult Deliver(std::vector<std::string> args, bool with_fake = true,
                     const std::map<std::string, std::string>& shim = {}) const {
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
    if (with_fake) args.insert(args.begin(), {"--sendmail", site.Path("bin/sendmail")});
    run.args = args;
    run.env = site.StandardEnv();
    run.timeout_ms = 30000;
    // The shim library is loaded as soon as one variable is given, whatever its name; with an
    // empty map the program runs without it.
    if (!shim.empty()) run.preload = TAVORIN_WRITE_FAULT_SHIM;
    for (const auto& [name, value] : shim) run.env[name] = value;
    return site.Run(run);
  }

  // Leaves the binary at ToolRun's default, where Deliver names the deliverer. A failed ASSERT
  // here returns from this helper only: the test is marked failed but goes on after the call.
  void Queue(std::vector<std::string> args) const {
    ToolRun run;
    run.args = args;
    run.env = site.StandardEnv();
    ASSERT_EQ(site.Run(run).status, 0);
  }

  // Counts up from 1 and stops at the first number without an .args file. That works because the
  // fake numbers its calls without gaps, one more than the .args files already there; removing
  // sent/ starts the count at 1 again.
  std::vector<Handed> HandedOver() const {
    std::vector<Handed> calls;
    for (int k = 1; site.Exists("sent/" + std::to_string(k) + ".args"); ++k) {
      calls.push_back({site.Read("sent/" + std::to_string(k) + ".args"), site.Read("sent/" + std::to_string(k) + ".in")});
    }
    return calls;
  }

  // A pair as the queue writer leaves it, with a message naming its number.
  void WritePair(const std::string& queue, int n, const std::string& envelope) const {
    // The text is written before the envelope, since a text alone is taken as still being written
    // while an envelope alone counts as a broken pair. The envelope goes in as given, so tests can
    // pass a wrong one.
    std::string base = "spool/" + queue + "/" + std::to_string(n);
    site.Write(base + ".txt", CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example", "",
                                    "NSubject: message " + std::to_string(n), "N", "Nbody"}));
    site.Write(base + ".wrk", envelope);
  }
  // The mail queue's layout has three bare lines, the peer, the sender and the recipient; the
  // relay queue's has two, marked "From: " and "To: ". Each layout is refused in the other queue.
  void WriteMailPair(int n) const {
    WritePair("mqueue", n, CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
  }

  // The path without a suffix, which is how the deliverer's output names a pair.
  std::string Shown(const std::string& queue, int n) const {
    return site.Path("spool/" + queue + "/" + std::to_string(n));
  }

  TempSite site;
};

// The arguments that come before the recipient in every hand-over, in the fake's form of one a
// line. The "--" ends the options, so the recipient after it cannot be read as one.
const std::string kArgs = "-oi\n-f\ntavorin@gw.site.example\n--\n";

}  // namespace

TEST_F(DeliverTest, QueuedMessagesAreHandedOverInNumberOrderThenRemoved) {
  Queue({"-n", "local.a"});                 // mqueue/2, for this site
  // The numbers run on across both queues, so this message has to go between the two mail
  // messages; emptying one queue before the other would give 2, 4, 3.
  Queue({"-q", "-s", "peer.example"});      // rqueue/3
  Queue({"-n", "local.b"});                 // mqueue/4
  // Read before the run, because a successful hand-over removes the files.
  const std::string m2 = site.Read("spool/mqueue/2.txt"), r3 = site.Read("spool/rqueue/3.txt"),
                    m4 = site.Read("spool/mqueue/4.txt");
  // Without CRLF in the queued text the comparisons with Lf further down would hold even if
  // nothing were converted.
  ASSERT_NE(m2.find("\r\n"), std::string::npos);

  ToolResult r = Deliver({"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "sent " + Shown("mqueue", 2) + " from tavorin@gw.site.example to rnews@gw.site.example\n" +
                       "sent " + Shown("rqueue", 3) + " from tavorin@gw.site.example to rnews@peer.example\n" +
                       "sent " + Shown("mqueue", 4) + " from tavorin@gw.site.example to rnews@gw.site.example\n");
  std::vector<Handed> calls = HandedOver();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, kArgs + "rnews@gw.site.example\n");
  EXPECT_EQ(calls[1].args, kArgs + "rnews@peer.example\n");
  EXPECT_EQ(calls[2].args, kArgs + "rnews@gw.site.example\n");
  // LF line ends for the sendmail interface, every byte otherwise as queued
  EXPECT_EQ(calls[0].input, Lf(m2));
  EXPECT_EQ(calls[1].input, Lf(r3));
  EXPECT_EQ(calls[2].input, Lf(m4));
  // Lf leaves a lone CR in place, so equality alone would not rule one out; this does.
  for (const Handed& c : calls) EXPECT_EQ(c.input.find('\r'), std::string::npos);
  // tavorin's queue lock stays beside the deliverer's.
  EXPECT_EQ(site.List("spool/mqueue"), (std::vector<std::string>{"deliver.lock", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.List("spool/rqueue"), (std::vector<std::string>{"deliver.lock"}));

  // From cron: nothing to do, nothing said.
  r = Deliver({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Still the three calls of the first run, so the second handed nothing over.
  EXPECT_EQ(HandedOver().size(), 3u);
}

TEST_F(DeliverTest, AFailedHandOverLeavesThePairForTheNextRun) {
  // An exit status of 75, one of 1 and death by a signal all have the same outcome for the pair;
  // only the words in the message differ.
  struct Case {
    std::string status, said;
  } cases[] = {{"75", "exited with status 75"}, {"1", "exited with status 1"}, {"kill", "was ended by signal 9"}};
  for (const Case& c : cases) {
    // Starts the fake's numbering anew, so that the count of 2 below means one failed and one good
    // hand-over of this case alone.
    site.Remove("sent");
    WriteMailPair(5);
    const std::string txt = site.Read("spool/mqueue/5.txt"), wrk = site.Read("spool/mqueue/5.wrk");
    site.Write("bin/status", c.status);
    ToolResult r = Deliver({});
    EXPECT_EQ(r.status, 1) << c.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavorin-deliver: " + Shown("mqueue", 5) + ": " + site.Path("bin/sendmail") + " " + c.said +
                         "; left for the next run\n");
    // The pair must be unchanged to the byte, not merely present, or the next run would send
    // something else.
    EXPECT_EQ(site.Read("spool/mqueue/5.txt"), txt);
    EXPECT_EQ(site.Read("spool/mqueue/5.wrk"), wrk);

    // With the file gone the fake exits 0 again, so the same pair now goes through.
    site.Remove("bin/status");
    r = Deliver({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(HandedOver().size(), 2u);
    EXPECT_FALSE(site.Exists("spool/mqueue/5.wrk"));
    EXPECT_FALSE(site.Exists("spool/mqueue/5.txt"));
  }
}

TEST_F(DeliverTest, WithoutSendmailNothingIsLostAndOneLineSaysWhy) {
  WriteMailPair(2);
  WriteMailPair(3);
  WritePair("rqueue", 4, CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  // Three pairs wait in two queues, yet one line is expected: a sendmail that cannot be started
  // would fail for each of them, so the run ends at the first, and the line names pair 2 only.
  ToolResult r = Deliver({"--sendmail", site.Path("no/sendmail")}, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: cannot run " + site.Path("no/sendmail") + ": No such file or directory; " +
                       Shown("mqueue", 2) + " left for the next run\n");
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  EXPECT_TRUE(site.Exists("spool/mqueue/3.wrk"));
  EXPECT_TRUE(site.Exists("spool/rqueue/4.wrk"));
}

TEST_F(DeliverTest, OnlyCompletePairsAreTakenAndNothingElseIsTouched) {
  site.Write("spool/mqueue/5.txt", "being written");  // its envelope is not there yet
  site.Write("spool/mqueue/6.tmp", "an envelope being written");
  site.Write("spool/mqueue/seq77.tmp", "12");
  site.Write("spool/mqueue/notes.wrk", "not a queue number");
  // The one complete pair in this queue, numbered after the stray files, so they must be passed
  // over and not end the run.
  WriteMailPair(7);
  // Suffixes in capitals make a pair just as well, and the files are removed under the names they
  // have.
  site.Write("spool/rqueue/8.TXT", CrLf({"From: tavorin@gw.site.example", "", "NSubject: eight"}));
  site.Write("spool/rqueue/8.WRK", CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));

  ToolResult r = Deliver({});
  // Stray files are no error: the status is 0 although five of them stay behind.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Handed> calls = HandedOver();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].input.find("NSubject: message 7\n"), std::string::npos);
  EXPECT_EQ(calls[1].input, "From: tavorin@gw.site.example\n\nNSubject: eight\n");
  EXPECT_EQ(site.List("spool/mqueue"),
            (std::vector<std::string>{"5.txt", "6.tmp", "deliver.lock", "notes.wrk", "seq77.tmp"}));
  EXPECT_EQ(site.Read("spool/mqueue/5.txt"), "being written");
  EXPECT_EQ(site.List("spool/rqueue"), (std::vector<std::string>{"deliver.lock"}));
}

TEST_F(DeliverTest, UnusableEnvelopesAreMovedIntoHeldNotSentNotDeleted) {
  WritePair("mqueue", 3, CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));  // relay layout
  WritePair("mqueue", 4, CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example, root@localhost"}));
  // An envelope without a text is held, while a text without an envelope is left alone: the writer
  // puts the envelope last, so this state is not a pair in the making.
  site.Write("spool/mqueue/5.wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
  site.Write("secret", "root:x:0:0\n");
  WriteMailPair(6);
  site.Remove("spool/mqueue/6.txt");
  // The text is a link to a file outside the queue. The run must refuse it and not read through
  // it, or the content of that file would be mailed out.
  ASSERT_EQ(symlink(site.Path("secret").c_str(), site.Path("spool/mqueue/6.txt").c_str()), 0);
  WriteMailPair(7);
  WritePair("rqueue", 8, CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));  // mail layout
  // The name 3.wrk is taken in held/ beforehand. The new pair must not overwrite it, so both its
  // halves become 3-1, even though 3.txt was free.
  site.Write("spool/mqueue/held/3.wrk", "held by an earlier run");
  const std::string txt3 = site.Read("spool/mqueue/3.txt"), wrk4 = site.Read("spool/mqueue/4.wrk");

  ToolResult r = Deliver({});
  // Pair 7 is sent, but a run that had to hold something still ends with 1.
  EXPECT_EQ(r.status, 1);
  std::vector<Handed> calls = HandedOver();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].input.find("NSubject: message 7\n"), std::string::npos);
  // The content of the linked file must not show up in what sendmail was given.
  EXPECT_EQ(calls[0].input.find("root:x"), std::string::npos);

  const std::string held = site.Path("spool/mqueue/held/");
  // One line for each held pair, in number order across both queues, with the reason and the place
  // it went to. The layouts are checked by queue: 3 has two lines where three are needed, 8 has
  // three where two are needed.
  EXPECT_EQ(r.err,
            "tavorin-deliver: " + Shown("mqueue", 3) + ": 3.wrk: 3 envelope lines expected, found 2; not sent, moved to " +
                held + "3-1.*\n" + "tavorin-deliver: " + Shown("mqueue", 4) +
                ": 4.wrk: the recipient \"rnews@peer.example, root@localhost\" is not a plain address; not sent, moved to " +
                held + "4.*\n" + "tavorin-deliver: " + Shown("mqueue", 5) +
                ": 5.wrk has no message beside it; not sent, moved to " + held + "5.*\n" + "tavorin-deliver: " +
                Shown("mqueue", 6) + ": 6.txt is not a regular file; not sent, moved to " + held + "6.*\n" +
                "tavorin-deliver: " + Shown("rqueue", 8) +
                ": 8.wrk: 2 envelope lines expected, found 3; not sent, moved to " + site.Path("spool/rqueue/held/") +
                "8.*\n");
  // Number 5 has no text here because it never had one; 6.txt is the link itself, moved while its
  // target stays where it was.
  EXPECT_EQ(site.List("spool/mqueue/held"), (std::vector<std::string>{"3-1.txt", "3-1.wrk", "3.wrk", "4.txt", "4.wrk",
                                                                      "5.wrk", "6.txt", "6.wrk"}));
  EXPECT_EQ(site.Read("spool/mqueue/held/3.wrk"), "held by an earlier run");
  EXPECT_EQ(site.Read("spool/mqueue/held/3-1.txt"), txt3);
  EXPECT_EQ(site.Read("spool/mqueue/held/4.wrk"), wrk4);
  EXPECT_EQ(site.Read("secret"), "root:x:0:0\n");
  EXPECT_EQ(site.List("spool/mqueue"), (std::vector<std::string>{"deliver.lock", "held"}));
  EXPECT_EQ(site.List("spool/rqueue/held"), (std::vector<std::string>{"8.txt", "8.wrk"}));

  // Held pairs wait for the operator; the next run has nothing to do.
  r = Deliver({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(HandedOver().size(), 1u);
}

TEST_F(DeliverTest, DryRunListsWhatItWouldDoAndChangesNothing) {
  WriteMailPair(2);
  // Two lines where the mail layout needs three, so this pair would be held.
  WritePair("mqueue", 3, CrLf({"peer.example", "tavorin@gw.site.example"}));
  // The size handed over: lines end with LF on the sendmail interface.
  const std::size_t queued = Lf(site.Read("spool/mqueue/2.txt")).size();
  ToolResult r = Deliver({"--dry-run"});
  EXPECT_EQ(r.status, 1) << "a pair would be held, as the real run would say";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "would send " + Shown("mqueue", 2) + " from tavorin@gw.site.example to rnews@peer.example (" +
                       std::to_string(queued) + " bytes)\n" + "would hold " + Shown("mqueue", 3) +
                       ": 3.wrk: 3 envelope lines expected, found 2\n");
  EXPECT_EQ(HandedOver().size(), 0u);
  // There is no deliver.lock in this list: a dry run does not even create the lock file.
  EXPECT_EQ(site.List("spool/mqueue"), (std::vector<std::string>{"2.txt", "2.wrk", "3.txt", "3.wrk"}));

  // With only what would go, the dry run exits 0 like the real one.
  site.Remove("spool/mqueue/3.wrk");
  r = Deliver({"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Deliver({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(HandedOver().size(), 1u);
  // The size the dry run announced is the size sendmail really received.
  EXPECT_EQ(HandedOver()[0].input.size(), queued);
}

TEST_F(DeliverTest, ABusyQueueIsLeftToTheRunThatHoldsIt) {
  WriteMailPair(2);
  WritePair("rqueue", 3, CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  // The test plays the other run by holding the lock itself. O_CLOEXEC keeps the descriptor out of
  // the programs started below; a flock lock belongs to the open file, so a child that inherited
  // it would share the lock.
  int fd = open(site.Path("spool/mqueue/deliver.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The wait is bounded; the line names the lock and the process that holds it.
  const auto started = std::chrono::steady_clock::now();
  // Shortens the wait for the lock to one second, to keep the test quick.
  ToolResult r = Deliver({}, true, {{"TAVORIN_LOCK_WAIT", "1"}});
  const auto waited = std::chrono::steady_clock::now() - started;
  // Closing the one descriptor gives up the lock, which the second run below depends on.
  close(fd);
  // The lower bound shows that the run did wait, the upper one that it gave up and did not sit
  // there until the lock was free.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("spool/mqueue/deliver.lock") + " is held by process " +
                       std::to_string(getpid()) + " of user " + getpwuid(getuid())->pw_name + "; gave up after 1 seconds (TAVORIN_LOCK_WAIT); " +
                       "its queue is left to that run\n");
  // Each queue has a lock of its own, so the relay message went although the mail queue was busy.
  EXPECT_EQ(HandedOver().size(), 1u);
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  EXPECT_FALSE(site.Exists("spool/rqueue/3.wrk"));

  r = Deliver({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(site.Exists("spool/mqueue/2.wrk"));
}

TEST_F(DeliverTest, SendmailGetsTheWholeMessageEvenWhenTheRunIsKilled) {
  // This sendmail starts reading only after the run that started it is dead.
  site.Write("bin/slow", R"(#!/bin/sh
exec >/dev/null 2>&1  # the killed run's output pipes must not wait for it
here=$(dirname "$0")
touch "$here/started"
i=0; while [ ! -e "$here/go" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
cat > "$here/got"; touch "$here/done"
)");
  chmod(site.Path("bin/slow").c_str(), 0755);
  std::string big;
  // Comes to about 249,000 bytes, more than the 64 KiB a Linux pipe holds by default. A run that
  // fed sendmail through a pipe would therefore be killed with part of the message unwritten, and
  // the comparison below would fail.
  for (int i = 0; i < 20000; ++i) big += "Nline " + std::to_string(i) + "\r\n";
  site.Write("spool/mqueue/2.txt", "From: tavorin@gw.site.example\r\n\r\n" + big);
  site.Write("spool/mqueue/2.wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));

  ToolRun run;
  run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
  run.args = {"--sendmail", site.Path("bin/slow")};
  run.env = site.StandardEnv();
  // Started without waiting for its end, since the test has to kill it in the middle.
  RunningTool running = site.Start(run);
  // Waits at most 400 times 25 ms, ten seconds. Killing before the script has started would test
  // nothing.
  for (int i = 0; i < 400 && !site.Exists("bin/started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(site.Exists("bin/started"));
  // The order matters: the run is killed and finished before "go" appears, so whatever the script
  // reads cannot come from a living run.
  kill(running.pid, SIGKILL);
  FinishTool(running);
  site.Write("bin/go", "");
  // The script makes "done" after its cat has ended, so "got" is complete once this file exists.
  for (int i = 0; i < 400 && !site.Exists("bin/done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(site.Exists("bin/done"));
  EXPECT_EQ(site.Read("bin/got"), Lf(site.Read("spool/mqueue/2.txt")));
  // Not known to be taken: the pair stays and goes again at the next run.
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
}

TEST_F(DeliverTest, UsageErrorsAndAMissingSiteOrQueue) {
  // Each refusal says why before the usage line, and ends with EX_USAGE as
  // tavorin and tavorin-receive do.
  struct Case {
    // The whole command line after the program's name, and the reason expected between the
    // "tavorin-deliver: " prefix and the usage line. Among the values are 0 and 86401, the nearest
    // on either side of the allowed 1 to 86400, and a newline that must come out as \x0A so the
    // message keeps to one line.
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--bogus"}, "\"--bogus\": unknown option"},
      {{"-q"}, "\"-q\": unknown option"},
      {{"-v\nX"}, "\"-v\\x0AX\": unknown option"},
      {{"--sendmail"}, "--sendmail needs a value"},
      {{"--sendmail="}, "--sendmail: the path is empty"},
      {{"-v", "extra"}, "\"extra\": no argument is taken but the options"},
      {{"--timeout"}, "--timeout needs a value"},
      {{"--timeout", "0"}, "--timeout: \"0\" is no number of seconds from 1 to 86400"},
      {{"--timeout=-1"}, "--timeout: \"-1\" is no number of seconds from 1 to 86400"},
      {{"--timeout", "x"}, "--timeout: \"x\" is no number of seconds from 1 to 86400"},
      {{"--timeout=86401"}, "--timeout: \"86401\" is no number of seconds from 1 to 86400"},
      {{"--timeout="}, "--timeout: \"\" is no number of seconds from 1 to 86400"},
  };
  WriteMailPair(2);
  for (const Case& c : cases) {
    // Run without the fake's option, so that the arguments are exactly those of the case.
    ToolResult r = Deliver(c.args, false);
    EXPECT_EQ(r.status, 64) << c.args[0];
    EXPECT_EQ(r.err, "tavorin-deliver: " + c.why +
                         "\ntavorin-deliver: usage: tavorin-deliver [--sendmail PATH] [--routes FILE] [--timeout SECONDS] "
                         "[--dry-run] [-v]\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));  // nothing sent
  }
  // A site without the relay queue has nothing to relay; one without the mail
  // queue is set up wrongly.
  site.Remove("spool/rqueue");
  // This run also sends pair 2, which the refused command lines left in the mail queue.
  ToolResult r = Deliver({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  site.Remove("spool/mqueue");
  r = Deliver({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("spool/mqueue/") +
                       ": no such directory (is SpoolDir in NETWORK.DEF right?)\n");
  r = Deliver({"--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such directory"), std::string::npos) << r.err;

  // Puts the mail queue back with a pair in it, so the next failures can come only from the
  // configuration, and the pair shows that nothing was sent.
  WriteMailPair(2);
  site.Remove("ETC");
  r = Deliver({});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("NETWORK.DEF not found"), std::string::npos) << r.err;
  // One in its place that cannot be read as a file: the same, in English on standard error only.
  site.MakeDir("ETC/NETWORK.DEF");
  r = Deliver({});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("tavorin-deliver: NETWORK.DEF"), std::string::npos) << r.err;
  // The loop variable is unsigned on purpose: where char is signed, a byte from 0x80 up would be
  // negative and pass the comparison.
  for (unsigned char c : r.err) EXPECT_LT(c, 0x80) << r.err;
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  // Entries after a Ctrl-Z, which tavorin refuses, are no site for the deliverer either.
  site.Remove("ETC");
  site.Write("ETC/NETWORK.DEF", "define Hostname gw\r\n\x1A" "directory SpoolDir \\spool\r\n");
  r = Deliver({});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("ETC/NETWORK.DEF") +
                       " line 2: text after Ctrl-Z (0x1A), which ends a file only at its end\n");
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
}

// A sticky queue shared by several users: a pair this runner may not remove
// afterwards would be sent at every run, so it is not sent at all.
TEST_F(DeliverTest, APairThatCouldNotBeRemovedAfterwardsIsNeverSent) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  // The other user must be able to pass through the site's directories to reach the queue, the
  // configuration and the fake sendmail.
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("spool").c_str(), 0755);
  // In a sticky directory a file can be removed only by its owner, the directory's owner or root,
  // however open the directory is. The other user can thus read and lock here but not remove the
  // operator's pair.
  chmod(site.Path("spool/mqueue").c_str(), 01777);
  chmod(site.Path("spool/rqueue").c_str(), 01777);
  // Made in advance and open to all, because the fake runs as the other user and writes its
  // records here, as does the callback below.
  site.MakeDir("sent");
  chmod(site.Path("sent").c_str(), 0777);
  WriteMailPair(2);  // the operator's
  WriteMailPair(3);  // the runner's own
  for (const char* name : {"spool/mqueue/3.txt", "spool/mqueue/3.wrk"}) {
    ASSERT_EQ(chown(site.Path(name).c_str(), other.uid(), other.gid()), 0);
  }
  // Two runs show that the refusal repeats without a hand-over: the first sends pair 3 and refuses
  // 2, the second finds only 2 and says the same again.
  for (int run = 1; run <= 2; ++run) {
    const std::string err_file = site.Path("sent/err." + std::to_string(run));
    // The status and the error text come back through a file, the status as its first line, which
    // is the "1" at the start of the expected text. The name err.1 does not end in .args, so it
    // does not disturb the fake's numbering.
    ASSERT_TRUE(other.As([&] {
      ToolResult r = Deliver({});
      std::string said = std::to_string(r.status) + "\n" + r.err;
      FILE* f = std::fopen(err_file.c_str(), "w");
      if (f == nullptr) return false;
      std::fputs(said.c_str(), f);
      return std::fclose(f) == 0;
    }));
    EXPECT_EQ(site.Read("sent/err." + std::to_string(run)),
              "1\ntavorin-deliver: " + Shown("mqueue", 2) + ": not sent: " + Shown("mqueue", 2) +
                  ".wrk could not be removed afterwards (Operation not permitted), so every run would send it "
                  "again; left in the queue\n")
        << "run " << run;
    // Only the runner's own message went, once.
    ASSERT_EQ(HandedOver().size(), 1u) << "run " << run;
    EXPECT_NE(HandedOver()[0].input.find("message 3"), std::string::npos);
    EXPECT_TRUE(site.Exists("spool/mqueue/2.txt"));
    EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
    EXPECT_FALSE(site.Exists("spool/mqueue/3.wrk"));
  }
  // The lock the runner made is open to all who may write the queue.
  struct stat st;
  ASSERT_EQ(stat(site.Path("spool/mqueue/deliver.lock").c_str(), &st), 0);
  // The read and write bits follow the directory's: 01777 lets everyone write, so the lock is
  // 0666. Anything narrower would shut out the next user's run.
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_uid, other.uid());
}

// A FIFO or a directory in the lock's place: refused at once, the lock named.
TEST_F(DeliverTest, ALockThatIsNoPlainFileIsRefusedWithoutWaiting) {
  WriteMailPair(2);
  // Opening a FIFO can block until somebody opens the other end, and a directory cannot be opened
  // for writing, so the two could fail in different ways; the same prompt refusal is expected for
  // both.
  for (const char* kind : {"fifo", "directory"}) {
    const std::string lock = site.Path("spool/mqueue/deliver.lock");
    // Clears away what the round before left, as mkfifo fails on a name that exists.
    site.Remove("spool/mqueue/deliver.lock");
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    } else {
      site.MakeDir("spool/mqueue/deliver.lock");
    }
    const auto started = std::chrono::steady_clock::now();
    ToolResult r = Deliver({});
    EXPECT_FALSE(r.timed_out) << kind;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << kind;
    EXPECT_EQ(r.status, 1) << kind;
    EXPECT_EQ(r.err, "tavorin-deliver: " + lock + " is not a regular file; remove it (rm " + lock +
                         ") as its owner, the directory's owner or root; the next run makes it anew\n")
        << kind;
    EXPECT_EQ(HandedOver().size(), 0u) << kind;
    EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk")) << kind;
  }
  // A lock made afresh gets the queue directory's classes of writers.
  site.Remove("spool/mqueue/deliver.lock");
  // Owner and group may write here and others may not, so the new lock is expected to be 0660,
  // against 0666 in a directory open to all.
  chmod(site.Path("spool/mqueue").c_str(), 01770);
  // The program started inherits the umask. At 0 it masks nothing, so the missing bits for others
  // must be the program's own choice.
  const mode_t old_umask = umask(0);
  ToolResult r = Deliver({});
  // Put back right after the run, since the umask belongs to the whole test process.
  umask(old_umask);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(site.Path("spool/mqueue/deliver.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// Someone removed the text between the hand-over and its removal: the pair is
// gone, which is what the run wanted, and nothing is reported.
TEST_F(DeliverTest, ATextAlreadyGoneAfterTheHandOverCountsAsRemoved) {
  WriteMailPair(2);
  // The shim takes the part of the other person at the moment of removal, which a test could not
  // hit reliably by timing. The pattern names the envelope of the pair.
  ToolResult r = Deliver({}, true, {{"TAVORIN_TEXT_GONE_AT_UNLINK", "*/mqueue/2.wrk"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(HandedOver().size(), 1u);
  EXPECT_FALSE(site.Exists("spool/mqueue/2.txt"));
  EXPECT_FALSE(site.Exists("spool/mqueue/2.wrk"));
}

// The queue numbers wrap after 99,999,999: what was queued before the wrap
// goes first, within a queue and across both.
TEST_F(DeliverTest, MessagesGoInTheOrderQueuedAcrossTheWrapOfTheNumbers) {
  WriteMailPair(99999998);
  // Sorted plainly by number the four would go as 1, 2, 99999998, 99999999. The relay queue holds
  // one message from each side of the wrap, so ordering each queue by itself is not enough either.
  WritePair("rqueue", 99999999, CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  WriteMailPair(1);
  WritePair("rqueue", 2, CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  ToolResult r = Deliver({});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> order;
  for (const Handed& h : HandedOver()) {
    std::size_t at = h.input.find("NSubject: message ");
    // "NSubject: message " is 18 characters long, so this cuts out the number between it and the
    // end of the line.
    order.push_back(h.input.substr(at + 18, h.input.find('\n', at) - at - 18));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"99999998", "99999999", "1", "2"}));
}

// Every step of starting sendmail is checked: one that fails means sendmail was
// not started, never that it was started reading this run's own input.
TEST_F(DeliverTest, AFailedStepOfStartingSendmailLeavesThePair) {
  for (const char* step : {"posix_spawn_file_actions_init", "posix_spawn_file_actions_adddup2",
                           "posix_spawnattr_init", "posix_spawnattr_setsigdefault", "posix_spawnattr_setsigmask",
                           "posix_spawnattr_setpgroup", "posix_spawnattr_setflags"}) {
    // The pair survives each failed round, so this only puts the same bytes back.
    WriteMailPair(4);
    ToolResult r = Deliver({}, true, {{"TAVORIN_FAIL_SPAWN_STEP", step}});
    EXPECT_EQ(r.status, 1) << step;
    // The shim makes each step fail for lack of memory, and the message is the same as for a
    // sendmail that cannot be run, whichever step it was.
    EXPECT_EQ(r.err, "tavorin-deliver: cannot run " + site.Path("bin/sendmail") + ": Cannot allocate memory; " +
                         Shown("mqueue", 4) + " left for the next run\n")
        << step;
    EXPECT_EQ(HandedOver().size(), 0u) << step;
    EXPECT_TRUE(site.Exists("spool/mqueue/4.wrk")) << step;
    EXPECT_TRUE(site.Exists("spool/mqueue/4.txt")) << step;
  }
}

// A sendmail that never ends is killed at the time limit; the pair stays, the
// lock is free for the next run, which sends it.
TEST_F(DeliverTest, ASendmailPastTheTimeLimitIsKilledAndThePairStays) {
  // The script takes in the whole message before it hangs, so having been read is not enough to
  // count as sent. The exec turns the shell into sleep, which leaves one process to kill.
  site.Write("bin/hang", "#!/bin/sh\ncat > /dev/null\nexec sleep 1000\n");
  chmod(site.Path("bin/hang").c_str(), 0755);
  WriteMailPair(6);
  WriteMailPair(7);
  auto started = std::chrono::steady_clock::now();
  ToolResult r = Deliver({"--sendmail", site.Path("bin/hang"), "--timeout", "1"}, false);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is this one line about pair 6: the run stops at the time limit and
  // does not spend another one on pair 7.
  EXPECT_EQ(r.err, "tavorin-deliver: " + Shown("mqueue", 6) + ": " + site.Path("bin/hang") +
                       " did not finish within 1 seconds and was killed; left for the next run\n");
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(site.Exists("spool/mqueue/6.wrk"));
  EXPECT_TRUE(site.Exists("spool/mqueue/7.wrk"));
  r = Deliver({});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both pairs went now, which also shows that the killed run left no lock behind.
  EXPECT_EQ(HandedOver().size(), 2u);
}

// A message whose Date is days old is still sent, with one line at each run.
TEST_F(DeliverTest, AnOldMessageGetsOneWarningLinePerRun) {
  // The article's own header lines start with "N" and come after the empty line; the Date in them
  // is the one that counts. With a fixed date the number of days grows, so the checks below leave
  // it out.
  site.Write("spool/mqueue/3.txt", CrLf({"From: tavorin@gw.site.example", "", "NDate: Mon, 5 Dec 94 08:07:06 +0900",
                                         "NSubject: old", "N", "Nbody"}));
  site.Write("spool/mqueue/3.wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
  WriteMailPair(4);  // no Date: nothing to say
  // A failing sendmail keeps the pair in the queue, so that the second run meets the same old
  // message.
  site.Write("bin/status", "75");
  for (int run = 0; run < 2; ++run) {
    ToolResult r = Deliver({});
    EXPECT_EQ(r.status, 1);
    std::size_t at = r.err.find(Shown("mqueue", 3) + ": queued ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" days ago; news servers drop control messages older than ten days\n", at),
              std::string::npos)
        << r.err;
    // Searching on from just after the first hit shows that the line comes once in a run.
    EXPECT_EQ(r.err.find(Shown("mqueue", 3) + ": queued ", at + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(Shown("mqueue", 4) + ": queued "), std::string::npos) << r.err;
  }
}

// A run killed at any moment leaves either the whole pair (sent again by the
// next run) or nothing that stays: the next run removes what it left.
TEST_F(DeliverTest, KillsAtAnyMomentLeaveNoSentTextBehind) {
  // Records are named by the clock and not by a count, because the script of a killed run may
  // still be at work beside that of the next one, and both could count to the same number.
  site.Write("bin/slow", R"(#!/bin/sh
here=$(dirname "$0")
mkdir -p "$here/../sent"
cat > "$here/../sent/$(date +%s%N).in"
)");
  chmod(site.Path("bin/slow").c_str(), 0755);
  constexpr int kMessages = 20;
  for (int n = 1; n <= kMessages; ++n) WriteMailPair(n);
  // A fixed seed gives the same series of delays each time the test is run.
  unsigned seed = 12345;
  int kills = 0;
  for (; kills < 200; ++kills) {
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
    run.args = {"--sendmail", site.Path("bin/slow")};
    run.env = site.StandardEnv();
    RunningTool running = site.Start(run);
    // The product may overflow; unsigned arithmetic wraps, so that is well defined.
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat quickly, so eight are dropped. The delay is 0 to
    // 19,999 microseconds; the first seed becomes 3554416254, which gives 4438.
    std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 20000));
    kill(running.pid, SIGKILL);
    FinishTool(running);
    if (site.List("spool/mqueue").size() <= 1) {  // all delivered (deliver.lock stays)
      // Fills the queue again so that later kills still have something to interrupt. The numbers
      // are new each time: after the first kill 101 to 120, after the second 201 to 220.
      for (int n = 1; n <= kMessages; ++n) WriteMailPair(n + 100 * (kills + 1));
    }
  }
  // One run left in peace sends what is still queued and clears away what the killed ones left.
  ToolResult r = Deliver({"--sendmail", site.Path("bin/slow")}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(site.List("spool/mqueue"), (std::vector<std::string>{"deliver.lock"}));
  // Nothing lost: every queued number reached sendmail at least once.
  std::set<std::string> subjects;
  for (const std::string& name : site.List("sent")) {
    std::string in = site.Read("sent/" + name);
    std::size_t at = in.find("NSubject: message ");
    ASSERT_NE(at, std::string::npos);
    // A set, because a message whose run was killed after the hand-over goes again and may be
    // recorded more than once.
    subjects.insert(in.substr(at + 18, in.find('\n', at) - at - 18));
  }
  // At least this many, since refills add numbers of their own; the loop after it checks the first
  // twenty by name.
  EXPECT_GE(subjects.size(), static_cast<std::size_t>(kMessages));
  for (int n = 1; n <= kMessages; ++n) EXPECT_TRUE(subjects.count(std::to_string(n))) << n;
}

// Each hand-over leaves one line in the system log (facility news, tag
// tavorin-deliver): the pair, its Message-Id and command, sender, recipient
// and what became of it.
TEST_F(DeliverTest, EachHandOverLeavesOneLineInTheSystemLog) {
  LogSocket log(site.Path("log"));
  ASSERT_TRUE(log.bound());
  site.Write("spool/mqueue/2.txt", CrLf({"From: tavorin@gw.site.example", "", "NMessage-Id: <2.x@gw.site.example>",
                                         "NControl: newgroup local.test", "N", "Nbody"}));
  site.Write("spool/mqueue/2.wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
  WritePair("mqueue", 3, CrLf({"peer.example", "tavorin@gw.site.example"}));  // held
  // Deliver loads the shim whenever it is given a variable, so the run is put together here to set
  // the log socket without it.
  auto run = [&](const std::string& status) {
    site.Write("bin/status", status);
    ToolRun r;
    r.binary = r.argv0 = TAVORIN_DELIVER_BINARY;
    r.args = {"--sendmail", site.Path("bin/sendmail")};
    r.env = site.StandardEnv();
    r.env["TAVORIN_LOG_SOCKET"] = log.path();
    return site.Run(r);
  };
  // The first run ends with 1 for two reasons, the failed pair 2 and the held pair 3. The second
  // finds only pair 2 and ends with 0.
  EXPECT_EQ(run("75").status, 1);
  EXPECT_EQ(run("0").status, 0);
  // The number in front is the syslog priority, facility times eight plus severity: news is 7 and
  // info is 6, so 7 * 8 + 6 = 62. Pair 3 has one line, from the run that held it.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "<62>tavorin-deliver: " + Shown("mqueue", 2) +
                    " <2.x@gw.site.example> newgroup from tavorin@gw.site.example to rnews@peer.example: left: "
                    "sendmail exited with status 75",
                "<62>tavorin-deliver: " + Shown("mqueue", 3) + ": held: 3.wrk: 3 envelope lines expected, found 2",
                "<62>tavorin-deliver: " + Shown("mqueue", 2) +
                    " <2.x@gw.site.example> newgroup from tavorin@gw.site.example to rnews@peer.example: sent"}));
}

// What was queued and what was handed over can be found in the system log by
// the Message-Id: one line from tavorin, one from tavorin-deliver.
TEST_F(DeliverTest, TheQueuedAndTheSentMessageAreInTheSystemLog) {
  LogSocket log(site.Path("log"));
  ASSERT_TRUE(log.bound());
  ToolRun queue;
  queue.args = {"-n", "local.test"};
  queue.env = site.StandardEnv();
  queue.env["TAVORIN_LOG_SOCKET"] = log.path();
  ASSERT_EQ(site.Run(queue).status, 0);
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The search starts at 4 to step over the "<62>" in positions 0 to 3, whose bracket would
  // otherwise be found first. If no second "<" is there, the search for ">" fails too, so the one
  // check below covers both.
  const std::size_t open = lines[0].find('<', 4), close_at = lines[0].find('>', open);
  ASSERT_NE(close_at, std::string::npos) << lines[0];
  // Cut out with both brackets, to be compared with the deliverer's line as it stands.
  const std::string id = lines[0].substr(open, close_at + 1 - open);
  EXPECT_EQ(lines[0], "<62>tavorin: queued " + site.Path("spool/mqueue") + "/2 " + id +
                          " newgroup from tavorin@gw.site.example to rnews@gw.site.example");

  ToolRun run;
  run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
  run.args = {"--sendmail", site.Path("bin/sendmail")};
  run.env = site.StandardEnv();
  run.env["TAVORIN_LOG_SOCKET"] = log.path();
  ASSERT_EQ(site.Run(run).status, 0);
  lines = log.Lines();
  // One line again: the line read earlier does not come a second time, so this one is from the
  // deliverer.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "<62>tavorin-deliver: " + Shown("mqueue", 2) + " " + id +
                          " newgroup from tavorin@gw.site.example to rnews@gw.site.example: sent");
}
