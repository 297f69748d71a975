// A spool that several operators share: what its directories' modes and
// owners must be before either program uses it, and what a lock that cannot
// be taken means for both programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

ToolRun QueueRun(const TempSite& site, std::vector<std::string> args = {"-n", "local.test"}) {
  return ToolRun{.args = args, .env = site.StandardEnv(), .input = "body\r\n", .timeout_ms = 20000};
}

ToolRun DeliverRun(const TempSite& site) {
  ToolRun run{.args = {"--sendmail", site.Path("bin/sendmail")}, .env = site.StandardEnv(), .timeout_ms = 20000};
  run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
  return run;
}

// A sendmail that takes every message.
void InstallSite(const TempSite& site) {
  site.InstallStandardSite();
  site.Write("spool/news/lib/ORGAN", "Shared Ltd.\r\n");
  site.Write("bin/sendmail", "#!/bin/sh\ncat > /dev/null\n");
  chmod(site.Path("bin/sendmail").c_str(), 0755);
}

ToolRun WithFlockFailing(ToolRun run, const std::string& setting) {
  run.preload = TAVORIN_WRITE_FAULT_SHIM;
  run.env["TAVORIN_FAIL_FLOCK"] = setting;
  return run;
}

bool WriteFileForTest(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

std::vector<std::string> Pairs(const TempSite& site, const std::string& queue) {
  std::vector<std::string> pairs;
  for (const std::string& name : site.List("spool/" + queue)) {
    if (name.ends_with(".wrk") || name.ends_with(".txt")) pairs.push_back(name);
  }
  return pairs;
}

}  // namespace

// Only a file system that has no locks at all lets a run go on without its
// lock, saying so every run; any other reason the lock cannot be taken
// refuses the run with the lock and the reason, and nothing is queued or sent.
TEST(SharedSpool, ALockThatCannotBeTakenRefusesTheRunUnlessTheFileSystemHasNone) {
  struct Case {
    const char* errno_name;
    const char* reason;
    bool goes_on;
  };
  for (const Case& c : {Case{"ENOLCK", "No locks available", true},
                        {"EOPNOTSUPP", "Operation not supported", true},
                        {"EINVAL", "Invalid argument", false},
                        {"ENOMEM", "Cannot allocate memory", false},
                        {"EIO", "Input/output error", false}}) {
    SCOPED_TRACE(c.errno_name);
    TempSite site;
    InstallSite(site);
    const std::string queue_lock = site.Path("spool/mqueue/queue.lock");
    ToolResult r = site.Run(WithFlockFailing(QueueRun(site), std::string(c.errno_name) + ":*/queue.lock"));
    if (c.goes_on) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "tavorin: warning: " + queue_lock + " cannot be locked: " + c.reason +
                           " (the file system has no locks); going on without it, so runs at the same time are "
                           "not kept apart\n");
      EXPECT_EQ(Pairs(site, "mqueue"), (Lines{"2.txt", "2.wrk"}));
    } else {
      EXPECT_EQ(r.status, 5);
      EXPECT_EQ(r.err, "tavorin: " + queue_lock + " cannot be locked: " + c.reason + "; nothing queued\n");
      EXPECT_EQ(Pairs(site, "mqueue"), Lines{});
      ASSERT_EQ(site.Run(QueueRun(site)).status, 0);
    }

    const std::string deliver_lock = site.Path("spool/mqueue/deliver.lock");
    r = site.Run(WithFlockFailing(DeliverRun(site), std::string(c.errno_name) + ":*/mqueue/deliver.lock"));
    if (c.goes_on) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "tavorin-deliver: warning: " + deliver_lock + " cannot be locked: " + c.reason +
                           " (the file system has no locks); going on without it, so runs at the same time are "
                           "not kept apart\n");
      EXPECT_EQ(Pairs(site, "mqueue"), Lines{});
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "tavorin-deliver: " + deliver_lock + " cannot be locked: " + c.reason + "; nothing sent from " +
                           site.Path("spool/mqueue") + "\n");
      EXPECT_EQ(Pairs(site, "mqueue"), (Lines{"2.txt", "2.wrk"}));
    }
  }
}

// A SpoolDir others may write without the sticky bit lets any of them rename
// the queue away and put his own directory in its place: neither program
// uses the spool until it has the bit.
TEST(SharedSpool, ASpoolDirOthersMayWriteWithoutTheStickyBitIsRefused) {
  for (const mode_t mode : {mode_t{0770}, mode_t{0775}, mode_t{0777}}) {
    SCOPED_TRACE(mode);
    TempSite site;
    InstallSite(site);
    const std::string spool = site.Path("spool");
    chmod(spool.c_str(), mode);
    const std::string refusal = spool + " may be written by users other than its owner but has no sticky bit, so "
                                        "one of them could replace another's queue directory; ";
    ToolResult r = site.Run(QueueRun(site));
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "tavorin: " + refusal + "nothing queued; run: chmod +t " + spool + "\n");
    EXPECT_EQ(site.List("spool/mqueue"), Lines{});

    site.Write("spool/mqueue/7.txt", "queued\r\n");
    site.Write("spool/mqueue/7.wrk", CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
    r = site.Run(DeliverRun(site));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavorin-deliver: " + refusal + "nothing sent from it; run: chmod +t " + spool + "\n");
    EXPECT_TRUE(site.Exists("spool/mqueue/7.wrk"));

    chmod(spool.c_str(), mode | S_ISVTX);
    r = site.Run(QueueRun(site));
    EXPECT_EQ(r.status, 0) << r.err;
    r = site.Run(DeliverRun(site));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Pairs(site, "mqueue"), Lines{});
  }
}

// In a SpoolDir the group shares (sticky), a member cannot replace the
// queues, but he can make one that is missing, or the owner may have left one
// of his: a queue directory owned by neither SpoolDir's owner nor root is
// refused by both programs, the directory and its owner named.
TEST(SharedSpool, AQueueDirectoryNotOwnedBySpoolDirsOwnerIsRefused) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallSite(site);
  chmod(site.root().c_str(), 0755);
  const std::string spool = site.Path("spool");
  chmod(spool.c_str(), 01777);
  site.Remove("spool/rqueue");
  // The member makes the relay queue that the site never had.
  ASSERT_TRUE(other.As([&] { return mkdir(site.Path("spool/rqueue").c_str(), 01777) == 0; }));
  const std::string rqueue = site.Path("spool/rqueue");
  const std::string refusal = rqueue + " belongs to " + other.name() + ", not to root, the owner of " + spool +
                              " that others may write, so it may be another user's directory in the queue's place; ";
  ToolResult r = site.Run(QueueRun(site, {"-n", "local.test", "-q"}));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "tavorin: " + refusal + "nothing queued; if it is the queue, run: chown root " + rqueue + "\n");
  EXPECT_EQ(site.List("spool/rqueue"), Lines{});

  // What he queued there himself is not sent by the site's deliverer.
  ASSERT_TRUE(other.As([&] {
    return WriteFileForTest(rqueue + "/7.txt", "planted\r\n") &&
           WriteFileForTest(rqueue + "/7.wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example",
                                                     "gw.site.example"}));
  }));
  r = site.Run(DeliverRun(site));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: " + refusal + "nothing sent from it; if it is the queue, run: chown root " +
                       rqueue + "\n");
  EXPECT_TRUE(site.Exists("spool/rqueue/7.wrk"));

  // The same for mqueue owned by the member; once SpoolDir's owner owns it, it is used.
  ASSERT_EQ(chown(site.Path("spool/mqueue").c_str(), other.uid(), other.gid()), 0);
  r = site.Run(QueueRun(site));
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find(site.Path("spool/mqueue") + " belongs to " + other.name()), std::string::npos) << r.err;
  ASSERT_EQ(chown(site.Path("spool/mqueue").c_str(), 0, 0), 0);
  ASSERT_EQ(chown(rqueue.c_str(), 0, 0), 0);
  r = site.Run(QueueRun(site, {"-n", "local.test", "-q"}));
  EXPECT_EQ(r.status, 0) << r.err;

  // A SpoolDir only its owner may write: whoever owns the queues, only he
  // (or root) could have put them there.
  chmod(spool.c_str(), 0755);
  ASSERT_EQ(chown(site.Path("spool/mqueue").c_str(), other.uid(), other.gid()), 0);
  r = site.Run(QueueRun(site));
  EXPECT_EQ(r.status, 0) << r.err;
}

// Operators who share a queue take turns at its counters: each run stores
// the queue number and the checkgroups serial whoever stored them last, with
// no warning, and no two lists carry one serial.
TEST(SharedSpool, EveryOperatorAdvancesTheCountersAndNoTwoListsShareASerial) {
  OtherUser first, second;
  REQUIRE_OTHER_USER(first);
  REQUIRE_OTHER_USER(second);
  TempSite site;
  InstallSite(site);
  site.Write("spool/news/lib/ACTIVE", CrLf({"local.test\tTesting."}));
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("spool").c_str(), 0755);
  chmod(site.Path("spool/mqueue").c_str(), 01777);
  chmod(site.Path("tmp").c_str(), 01777);
  chmod(site.Path("home").c_str(), 0777);
  chmod(site.Path("spool/news/lib").c_str(), 0755);
  auto run_as = [&](const OtherUser& user) {
    ToolRun run{.args = {"-C", "peer", "--serial", "auto"}, .env = site.StandardEnv(),
                .faketime = "2026-12-20 10:00:00", .timeout_ms = 20000};
    run.env["USER"] = user.name();
    return RunToolAs(user, site, run);
  };
  std::vector<std::string> serials;
  const OtherUser* turns[] = {&first, &second, &first, &second};
  for (const OtherUser* user : turns) {
    const ToolResult r = run_as(*user);
    ASSERT_EQ(r.status, 0) << user->name() << ": " << r.out << r.err;
    EXPECT_EQ(r.err, "") << user->name();
    serials.push_back(site.Read("spool/mqueue/checkgroups.seq"));
  }
  EXPECT_EQ(serials, (Lines{"2026122001\r\n", "2026122002\r\n", "2026122003\r\n", "2026122004\r\n"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "5\r\n");
  EXPECT_EQ(Pairs(site, "mqueue"), (Lines{"2.txt", "2.wrk", "3.txt", "3.wrk", "4.txt", "4.wrk", "5.txt", "5.wrk"}));
  // Each queued list carries the serial stored for it.
  for (int n = 2; n <= 5; ++n) {
    EXPECT_NE(site.Read("spool/mqueue/" + std::to_string(n) + ".txt").find("NControl: checkgroups #202612200" +
                                                                           std::to_string(n - 1) + "\r\n"),
              std::string::npos)
        << n;
  }
}

// Many runs at once, of two users, each with --serial auto: every list gets
// a serial of its own, and the counter ends at the last one.
TEST(SharedSpool, ListsQueuedAtOnceNeverShareASerial) {
  TempSite site;
  InstallSite(site);
  site.Write("spool/news/lib/ACTIVE", CrLf({"local.test\tTesting."}));
  constexpr int kRuns = 12;
  std::vector<RunningTool> running;
  for (int i = 0; i < kRuns; ++i) {
    running.push_back(site.Start(ToolRun{.args = {"-C", "peer", "--serial", "auto"}, .env = site.StandardEnv(),
                                         .faketime = "2026-12-20 10:00:00", .timeout_ms = 60000}));
  }
  for (RunningTool& r : running) {
    const ToolResult result = FinishTool(r);
    EXPECT_EQ(result.status, 0) << result.err;
  }
  std::set<std::string> serials;
  for (const std::string& name : site.List("spool/mqueue")) {
    if (!name.ends_with(".txt")) continue;
    const std::string text = site.Read("spool/mqueue/" + name);
    const std::size_t at = text.find("NControl: checkgroups #");
    ASSERT_NE(at, std::string::npos) << name;
    serials.insert(text.substr(at + 23, 10));
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(*serials.begin(), "2026122001");
  EXPECT_EQ(*serials.rbegin(), "2026122012");
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122012\r\n");
}

// A number file an older version left (mode 0644, one operator's) cannot be
// rewritten by another: the warning says who can open it and how; the
// owner's next run opens it to every writer of the queue, and from then on
// every operator stores the number.
TEST(SharedSpool, AnOldNumberFileIsOpenedToEveryWriterByItsOwnersNextRun) {
  OtherUser owner, member;
  REQUIRE_OTHER_USER(owner);
  REQUIRE_OTHER_USER(member);
  TempSite site;
  InstallSite(site);
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("spool/mqueue").c_str(), 01777);
  chmod(site.Path("tmp").c_str(), 01777);
  chmod(site.Path("home").c_str(), 0777);
  const std::string seq = site.Path("spool/mqueue/sequence.seq");
  ASSERT_TRUE(owner.As([&] {
    const int fd = open(seq.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool written = fd >= 0 && write(fd, "41\r\n", 4) == 4 && fchmod(fd, 0644) == 0;
    return close(fd) == 0 && written;
  }));
  auto run_as = [&](const OtherUser& user) {
    ToolRun run = QueueRun(site);
    run.env["USER"] = user.name();
    return RunToolAs(user, site, run);
  };
  ToolResult r = run_as(member);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tavorin: warning: the queue number was not stored: " + seq + " (owner " + owner.name() +
                       ", mode 0644) cannot be written by this user; its owner, the directory's owner or root can "
                       "open it to every user of the queue: chmod 0666 " + seq + " adds what they need\n");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
  r = run_as(owner);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "43\r\n");  // 42 was taken by the member's pair
  struct stat st;
  ASSERT_EQ(stat(seq.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  r = run_as(member);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "44\r\n");
}
