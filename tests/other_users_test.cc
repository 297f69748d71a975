// What another local user can do to the operator's runs on a shared machine:
// files planted in TMP, the work file while a run waits at its prompt, names
// taken first in a queue directory the group shares, the lock files, pairs
// of two owners and held/ swapped for a link.
// Each test adds a second user of its own (root only; skipped otherwise).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// A site whose TMP is shared like /tmp (1777) and whose root others may enter.
void InstallSharedSite(const TempSite& site) {
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Shared Ltd.\r\n");
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("tmp").c_str(), 01777);
}

bool WriteFileAs(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  fchmod(fd, mode);
  return close(fd) == 0 && ok;
}

bool Refused(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == EACCES;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

}  // namespace

TEST(OtherUsers, AFilePlantedInTmpIsNotWrittenAndTheWorkFileIsTheRunsAlone) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallSharedSite(site);
  const std::string planted = site.Path("tmp/tavorin.WK");
  ASSERT_TRUE(other.As([&] { return WriteFileAs(planted, "planted\r\n", 0666); }));

  // The run waits at its console prompt (its input is written only when it is finished).
  RunningTool running = site.Start(ToolRun{.args = {"-n", "local.test", "-f"}, .env = site.StandardEnv(),
                                           .input = "typed line\r\n", .timeout_ms = 20000});
  ASSERT_TRUE(WaitForOutput(running, 1, "[CTRL+Z ")) << running.out_seen;  // at the prompt
  const Lines names = site.List("tmp");
  ASSERT_EQ(names.size(), 2u);
  const std::string own = names[0] == "tavorin.WK" ? names[1] : names[0];
  EXPECT_EQ(MaskWorkFileNames(own), "tavorin.<unique>.WK");
  const struct stat st = StatOf(site.Path("tmp/" + own));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The other user can neither rewrite the article nor read it.
  const std::string work = site.Path("tmp/" + own);
  EXPECT_TRUE(other.As([&] { return Refused(work, O_WRONLY) && Refused(work, O_RDONLY); }));

  ToolResult r = FinishTool(running);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(site.Read("tmp/tavorin.WK"), "planted\r\n");
  EXPECT_EQ(site.List("tmp"), Lines{"tavorin.WK"});
  const std::string text = site.Read("spool/mqueue/42.txt");
  EXPECT_NE(text.find("NControl: newgroup local.test\r\n"), std::string::npos);
  EXPECT_NE(text.find("Ntyped line\r\n"), std::string::npos);
}

// A group member who shares the queue directory takes the names first: the
// one every run once used for the envelope, and the temporaries of the next
// process numbers. None of them becomes part of the queued pair.
TEST(OtherUsers, NamesTakenFirstInTheQueueDoNotGiveAGroupMemberThePair) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  constexpr long kSquatted = 3000;  // process numbers: enough for the other tests starting processes meanwhile
  // The run's process number must fall among the squatted ones; on a busy
  // machine (or where the numbers wrap) it may not, and the try is repeated.
  for (int attempt = 1;; ++attempt) {
    TempSite site;
    InstallSharedSite(site);
    const std::string mqueue = site.Path("spool/mqueue");
    ASSERT_EQ(chown(mqueue.c_str(), 0, other.gid()), 0);
    chmod(mqueue.c_str(), 01770);
    chmod(site.Path("spool").c_str(), 0755);

    long next_pid = 0;
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> next_pid;
    ASSERT_TRUE(other.As([&] {
      bool ok = WriteFileAs(mqueue + "/42.tmp", "squatted\r\n", 0666);
      for (long p = next_pid + 1; p <= next_pid + kSquatted; ++p) {
        for (const std::string name : {"42.txt.", "42.wrk.", "sequence.seq."}) {
          ok = WriteFileAs(mqueue + "/" + name + std::to_string(p) + ".tmp", "squatted\r\n", 0666) && ok;
        }
      }
      return ok;
    }));

    RunningTool running =
        site.Start(ToolRun{.args = {"-n", "local.test"}, .env = site.StandardEnv(), .timeout_ms = 20000});
    const long pid = running.pid;
    ToolResult r = FinishTool(running);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (!(pid > next_pid && pid <= next_pid + kSquatted)) {
      ASSERT_LT(attempt, 5) << "the run's process number was never among the squatted ones";
      continue;
    }
    for (const std::string name : {"42.txt", "42.wrk", "sequence.seq"}) {
      const struct stat st = StatOf(mqueue + "/" + name);
      EXPECT_EQ(st.st_uid, geteuid()) << name;
      EXPECT_EQ(st.st_nlink, 1u) << name;  // no second name anybody else holds
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(site.Read("spool/mqueue/42.wrk"),
              CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
    EXPECT_EQ(site.Read("spool/mqueue/42.tmp"), "squatted\r\n");  // a name the tool does not use: left alone
    // The squatted temporaries under the run's own process number were cleared away, not used.
    for (const std::string name : {"42.txt.", "42.wrk.", "sequence.seq."}) {
      EXPECT_FALSE(site.Exists("spool/mqueue/" + name + std::to_string(pid) + ".tmp")) << name;
    }
    return;
  }
}

// The lock file is open only to those who may write into mqueue, so an
// outsider cannot hold it to stop every run.
TEST(OtherUsers, OnlyThoseWhoMayWriteTheQueueCanOpenTheLock) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallSharedSite(site);
  const std::string mqueue = site.Path("spool/mqueue");
  const std::string lock = mqueue + "/queue.lock";
  chmod(site.Path("spool").c_str(), 0755);

  const mode_t old_umask = umask(0);  // the widest umask: the directory alone decides
  chmod(mqueue.c_str(), 0755);
  ASSERT_EQ(site.Run(ToolRun{.args = {"-n", "local.one"}, .env = site.StandardEnv()}).status, 0);
  EXPECT_EQ(StatOf(lock).st_mode & 07777, 0600u);
  EXPECT_TRUE(other.As([&] { return Refused(lock, O_RDONLY); }));

  // A queue the other user's group shares: members take turns with the operator.
  site.Remove("spool/mqueue/queue.lock");
  ASSERT_EQ(chown(mqueue.c_str(), 0, other.gid()), 0);
  chmod(mqueue.c_str(), 01770);
  ASSERT_EQ(site.Run(ToolRun{.args = {"-n", "local.two"}, .env = site.StandardEnv()}).status, 0);
  EXPECT_EQ(StatOf(lock).st_mode & 07777, 0660u);
  EXPECT_EQ(StatOf(lock).st_gid, other.gid());
  EXPECT_TRUE(other.As([&] {
    int fd = open(lock.c_str(), O_RDONLY);
    return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  }));
  umask(old_umask);
}

// Under a umask that lets the group write (002), or one that hides the files
// from everyone (077), what waits in a queue the group shares is readable by
// all and can be rewritten by nobody but its owner before it is delivered.
TEST(OtherUsers, QueuedFilesCannotBeRewrittenByTheGroupWhateverTheUmask) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  for (const mode_t mask : {mode_t{002}, mode_t{077}}) {
    TempSite site;
    InstallSharedSite(site);
    const std::string mqueue = site.Path("spool/mqueue");
    ASSERT_EQ(chown(mqueue.c_str(), 0, other.gid()), 0);
    chmod(mqueue.c_str(), 01770);
    chmod(site.Path("spool").c_str(), 0755);
    const mode_t old_umask = umask(mask);
    const ToolResult r = site.Run(ToolRun{.args = {"-n", "local.test"}, .env = site.StandardEnv()});
    umask(old_umask);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string name : {"42.txt", "42.wrk"}) {
      const std::string path = mqueue + "/" + name;
      EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u) << name << " umask " << std::oct << mask;
      EXPECT_TRUE(other.As([&] { return Refused(path, O_WRONLY); })) << name;
    }
  }
}

namespace {

// A site whose mqueue a second user's group shares, sticky as it must be.
void InstallStickySharedQueue(const TempSite& site, const OtherUser& other) {
  InstallSharedSite(site);
  chmod(site.Path("spool").c_str(), 0755);
  for (const char* queue : {"spool/mqueue", "spool/rqueue"}) {
    ASSERT_EQ(chown(site.Path(queue).c_str(), 0, other.gid()), 0);
    chmod(site.Path(queue).c_str(), 01770);
  }
}

ToolRun DeliverRun(const TempSite& site, std::vector<std::string> args = {}) {
  ToolRun run;
  run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
  args.insert(args.begin(), {"--sendmail", "/bin/true"});
  run.args = args;
  run.env = site.StandardEnv();
  run.timeout_ms = 30000;
  return run;
}

ToolRun QueueRun(const TempSite& site, const OtherUser* as = nullptr) {
  ToolRun run{.args = {"-n", "local.test"}, .env = site.StandardEnv(), .timeout_ms = 60000};
  if (as) run.env["USER"] = as->name();
  return run;
}

// A process of `user` that holds an flock on `path` (made when missing) until it is killed.
pid_t HoldLockAs(const OtherUser& user, const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(user.gid()) != 0 || setuid(user.uid()) != 0) _exit(2);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0660);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
    if (write(ready[1], "x", 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!held) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

// In a queue directory that others may write without the sticky bit, any of
// them could replace another's queued message: neither program uses it.
TEST(SharedQueues, AQueueOthersMayWriteWithoutTheStickyBitIsRefused) {
  for (const mode_t mode : {mode_t{0770}, mode_t{0730}, mode_t{0777}}) {
    TempSite site;
    InstallSharedSite(site);
    const std::string mqueue = site.Path("spool/mqueue");
    chmod(mqueue.c_str(), mode);
    const std::string refusal = mqueue + " may be written by users other than its owner but has no sticky bit, so "
                                         "one of them could replace another's queued message; ";
    ToolResult r = site.Run(QueueRun(site));
    EXPECT_EQ(r.status, 5) << std::oct << mode;
    EXPECT_EQ(r.err, "tavorin: " + refusal + "nothing queued; run: chmod +t " + mqueue + "\n") << std::oct << mode;
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});

    site.Write("spool/mqueue/7.txt", "queued\r\n");
    site.Write("spool/mqueue/7.wrk", CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
    r = site.Run(DeliverRun(site));
    EXPECT_EQ(r.status, 1) << std::oct << mode;
    EXPECT_EQ(r.err, "tavorin-deliver: " + refusal + "nothing sent from it; run: chmod +t " + mqueue + "\n");
    EXPECT_TRUE(site.Exists("spool/mqueue/7.wrk"));

    chmod(mqueue.c_str(), mode | S_ISVTX);
    EXPECT_EQ(site.Run(QueueRun(site)).status, 0) << std::oct << mode;
    r = site.Run(DeliverRun(site));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"deliver.lock", "queue.lock", "sequence.seq"}));
  }
}

// A group member plants tens of thousands of names of the sweep's own shape,
// among them those of the next process numbers: the next run neither fails
// nor spends long on them, and takes the next free number where its own
// temporary's name is taken.
TEST(OtherUsers, ThousandsOfPlantedTemporariesNeitherStopNorSlowARun) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallStickySharedQueue(site, other);
  const std::string mqueue = site.Path("spool/mqueue");
  site.Write("spool/mqueue/sequence.seq", "4\r\n");
  chmod((mqueue + "/sequence.seq").c_str(), 0666);
  long next_pid = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> next_pid;
  // Planted by root, so the member's run can remove none of them.
  long planted = 0;
  auto plant = [&](long p) {
    for (const std::string name : {"5.txt.", "5.wrk."}) {
      ASSERT_TRUE(WriteFileAs(mqueue + "/" + name + std::to_string(p) + ".tmp", "planted\r\n", 0644));
      ++planted;
    }
  };
  for (long p = next_pid + 1; p <= next_pid + 3000; ++p) plant(p);
  for (long p = 1; planted < 32768; ++p) {
    if (p <= next_pid || p > next_pid + 3000) plant(p);
  }
  ToolRun run = QueueRun(site, &other);
  const auto started = std::chrono::steady_clock::now();
  const ToolResult r = RunToolAs(other, site, run);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(took, std::chrono::seconds(10)) << "the sweep of " << planted << " names";
  const bool five = site.Exists("spool/mqueue/5.wrk");
  const std::string number = five ? "5" : "6";
  EXPECT_TRUE(site.Exists("spool/mqueue/" + number + ".txt")) << number;
  EXPECT_EQ(StatOf(mqueue + "/" + number + ".wrk").st_uid, other.uid());
  // A second run goes on the same way.
  EXPECT_EQ(RunToolAs(other, site, run).status, 0);
}

// Lock files in a spool another user owns: a run as root leaves them to that
// user, so the owner's runs go on; one left by root as an older run made it
// is refused with the command that repairs it, and root's next run repairs it.
TEST(OtherUsers, LockFilesStayUsableForTheSpoolsOwner) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallSharedSite(site);
  const std::string mqueue = site.Path("spool/mqueue"), lock = mqueue + "/queue.lock";
  for (const char* dir : {"spool", "spool/mqueue", "spool/rqueue"}) {
    ASSERT_EQ(chown(site.Path(dir).c_str(), other.uid(), other.gid()), 0);
    chmod(site.Path(dir).c_str(), 0755);
  }
  ASSERT_EQ(chown((mqueue + "/sequence.seq").c_str(), other.uid(), other.gid()), 0);
  const mode_t old_umask = umask(077);
  ASSERT_EQ(site.Run(QueueRun(site)).status, 0);
  EXPECT_EQ(site.Run(DeliverRun(site)).status, 0);
  umask(old_umask);
  for (const std::string name : {"queue.lock", "deliver.lock"}) {
    const struct stat st = StatOf(mqueue + "/" + name);
    EXPECT_EQ(st.st_uid, other.uid()) << name;
    EXPECT_EQ(st.st_gid, other.gid()) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  ToolResult r = RunToolAs(other, site, QueueRun(site, &other));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunToolAs(other, site, DeliverRun(site)).status, 0);

  // A root-owned 0600 lock file, as earlier runs as root left them.
  site.Remove("spool/mqueue/queue.lock");
  ASSERT_TRUE(WriteFileAs(lock, "", 0600));
  r = RunToolAs(other, site, QueueRun(site, &other));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "tavorin: " + lock + " (owner root, mode 0600) cannot be opened by this user; remove it (rm " +
                       lock + ") as its owner, the directory's owner or root; the next run makes it anew; "
                       "nothing queued\n");
  EXPECT_EQ(site.Run(QueueRun(site)).status, 0);
  EXPECT_EQ(StatOf(lock).st_uid, other.uid());
  EXPECT_EQ(RunToolAs(other, site, QueueRun(site, &other)).status, 0);
}

// A member who holds a lock for ever, or plants one only he may open, stops
// nobody for longer than the limit; the line names the lock and the holder.
TEST(OtherUsers, AMemberHoldingALockHoldsNobodyUpForLong) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallStickySharedQueue(site, other);
  const std::string mqueue = site.Path("spool/mqueue");
  struct Case { const char* lock; bool deliverer; };
  for (const Case& c : {Case{"queue.lock", false}, {"deliver.lock", true}}) {
    const std::string lock = mqueue + "/" + c.lock;
    const pid_t holder = HoldLockAs(other, lock);
    ASSERT_GT(holder, 0);
    ToolRun run = c.deliverer ? DeliverRun(site) : QueueRun(site);
    run.env["TAVORIN_LOCK_WAIT"] = "2";
    site.Write("spool/mqueue/7.txt", "queued\r\n");
    site.Write("spool/mqueue/7.wrk", CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
    const auto started = std::chrono::steady_clock::now();
    const ToolResult r = site.Run(run);
    const auto took = std::chrono::steady_clock::now() - started;
    Stop(holder);
    EXPECT_EQ(r.status, c.deliverer ? 1 : 5) << c.lock;
    EXPECT_GE(took, std::chrono::seconds(2)) << c.lock;
    EXPECT_LT(took, std::chrono::seconds(12)) << c.lock;
    const std::string said = lock + " is held by process " + std::to_string(holder) + " of user " + other.name() +
                             "; gave up after 2 seconds (TAVORIN_LOCK_WAIT); ";
    EXPECT_EQ(r.err, c.deliverer ? "tavorin-deliver: " + said + "its queue is left to that run\n"
                                 : "tavorin: waiting for another run to finish queueing\ntavorin: " + said +
                                       "nothing queued\n");
    EXPECT_TRUE(site.Exists("spool/mqueue/7.wrk"));
    EXPECT_FALSE(site.Exists("spool/mqueue/42.txt"));
    site.Remove("spool/mqueue/7.txt");
    site.Remove("spool/mqueue/7.wrk");
  }
  // A lock file the member made only he may open.
  site.Remove("spool/mqueue/queue.lock");
  ASSERT_TRUE(other.As([&] { return WriteFileAs(mqueue + "/queue.lock", "", 0600); }));
  ToolResult r = site.Run(QueueRun(site));  // root repairs it: the directory's writers may take it again
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StatOf(mqueue + "/queue.lock").st_mode & 07777, 0660u);
  EXPECT_TRUE(other.As([&] {
    const int fd = open((mqueue + "/queue.lock").c_str(), O_RDWR);
    return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  }));
}

// In a sticky shared queue a member can add an envelope to another's text
// (or a text to another's envelope) before it is complete: such a pair is
// held, never sent under the other's name.
TEST(OtherUsers, APairWhoseHalvesHaveDifferentOwnersIsHeldNotSent) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallStickySharedQueue(site, other);
  const std::string mqueue = site.Path("spool/mqueue");
  site.Write("spool/mqueue/7.txt", "root's text\r\n");
  ASSERT_TRUE(other.As([&] {
    return WriteFileAs(mqueue + "/7.wrk",
                       CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}), 0644);
  }));
  site.Write("spool/mqueue/8.txt", "root's own pair\r\n");
  site.Write("spool/mqueue/8.wrk", CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
  const ToolResult r = site.Run(DeliverRun(site));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: " + mqueue + "/7: 7.wrk and 7.txt have different owners; not sent, moved to " +
                       mqueue + "/held/7.*\n");
  EXPECT_EQ(site.List("spool/mqueue/held"), (Lines{"7.txt", "7.wrk"}));
  EXPECT_FALSE(site.Exists("spool/mqueue/8.wrk"));  // sent
}

// A member swaps held/ for a link to a directory only root may use, again and
// again, while root's deliverer holds the member's unusable pairs: no pair
// ever goes through the link.
TEST(OtherUsers, HeldSwappedForALinkInALoopNeverTakesAPairThroughIt) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  TempSite site;
  InstallStickySharedQueue(site, other);
  const std::string mqueue = site.Path("spool/mqueue");
  site.MakeDir("rootonly");
  chmod(site.Path("rootonly").c_str(), 0700);
  constexpr int kPairs = 200;
  ASSERT_TRUE(other.As([&] {
    bool ok = mkdir((mqueue + "/held").c_str(), 0755) == 0 && mkdir((mqueue + "/real").c_str(), 0755) == 0;
    for (int n = 1; n <= kPairs; ++n) {
      ok = WriteFileAs(mqueue + "/" + std::to_string(n) + ".txt", "member's text\r\n", 0644) && ok;
      ok = WriteFileAs(mqueue + "/" + std::to_string(n) + ".wrk", "not an envelope\r\n", 0644) && ok;
    }
    return ok && rmdir((mqueue + "/real").c_str()) == 0;
  }));
  // The member's loop: held/ a directory of his, then a link to rootonly, and back.
  const pid_t swapper = fork();
  if (swapper == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(other.gid()) != 0 || setuid(other.uid()) != 0) _exit(2);
    const std::string held = mqueue + "/held", aside = mqueue + "/held.dir", link = mqueue + "/held.link";
    for (;;) {
      unlink(link.c_str());
      if (symlink(site.Path("rootonly").c_str(), link.c_str()) != 0) continue;
      rename(held.c_str(), aside.c_str());
      rename(link.c_str(), held.c_str());
      rename(held.c_str(), link.c_str());
      rename(aside.c_str(), held.c_str());
    }
  }
  int runs = 0;
  for (; runs < 400; ++runs) {
    bool left = false;
    for (int n = 1; n <= kPairs && !left; ++n) left = site.Exists("spool/mqueue/" + std::to_string(n) + ".wrk");
    if (!left) break;
    site.Run(DeliverRun(site));
  }
  Stop(swapper);
  EXPECT_EQ(site.List("rootonly"), Lines{}) << "after " << runs << " runs";
  int held = 0;
  for (const std::string dir : {"spool/mqueue/held", "spool/mqueue/held.dir"}) {
    struct stat st;
    if (lstat(site.Path(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) held += static_cast<int>(site.List(dir).size());
  }
  int queued = 0;
  for (int n = 1; n <= kPairs; ++n) queued += site.Exists("spool/mqueue/" + std::to_string(n) + ".wrk");
  EXPECT_EQ(held / 2 + queued, kPairs);  // every pair is held or still queued: none lost, none sent
}
