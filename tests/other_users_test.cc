// What another local user can do to the operator's runs on a shared machine:
// files planted in TMP, the work file while a run waits at its prompt, names
// taken first in a queue directory the group shares, and the queue lock.
// Each test adds a second user of its own (root only; skipped otherwise).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  Lines names;
  for (int i = 0; i < 500; ++i) {
    names = site.List("tmp");
    if (names.size() == 2) break;
    usleep(10000);
  }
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
  TempSite site;
  InstallSharedSite(site);
  const std::string mqueue = site.Path("spool/mqueue");
  ASSERT_EQ(chown(mqueue.c_str(), 0, other.gid()), 0);
  chmod(mqueue.c_str(), 01770);
  chmod(site.Path("spool").c_str(), 0755);

  constexpr long kSquatted = 3000;  // process numbers: enough for the other tests starting processes meanwhile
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

  RunningTool running = site.Start(ToolRun{.args = {"-n", "local.test"}, .env = site.StandardEnv(), .timeout_ms = 20000});
  const long pid = running.pid;
  ToolResult r = FinishTool(running);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(pid > next_pid && pid <= next_pid + kSquatted) << "the run's process number was not squatted";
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
