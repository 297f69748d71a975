// The operator is the user who runs the program: a second local user cannot
// queue, cancel or sign in another user's name by setting USER or LOGNAME, or
// by starting the program through a link of any name: with neither set the
// operator is the real user's login, and the program's name stands in only
// for a user id that has no login.
// Run as root, with a second user of the test's own (skipped otherwise).
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// A site root owns (as root) whose queues and TMP every user may write, as
// sticky directories; the queue number is the second user's to store.
void InstallOpenSite(const TempSite& site, uid_t uid, gid_t gid) {
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Shared Ltd.\r\n");
  for (const char* author : {"guest", "usenet"}) {
    site.Write(std::string(author) + ".art",
               CrLf({"From: " + std::string(author) + "@gw.site.example", "Newsgroups: alpha.beta",
                     "Distribution: alpha", "Message-ID: <abc.1@gw.site.example>", "", "the article"}));
  }
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("tmp").c_str(), 01777);
  for (const char* dir : {"spool/mqueue", "spool/rqueue", "home"}) chmod(site.Path(dir).c_str(), 01777);
  if (chown(site.Path("spool/mqueue/sequence.seq").c_str(), uid, gid) != 0) ADD_FAILURE() << "chown";
}
void InstallOpenSite(const TempSite& site, const OtherUser& other) { InstallOpenSite(site, other.uid(), other.gid()); }

// A user id (and group id) that the user database names no one by, above
// the ids useradd gives out.
uid_t UnnamedId() {
  for (uid_t id = 3000000000u + static_cast<uid_t>(getpid()) % 100000;; ++id) {
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr) return id;
  }
}

// Runs the tool as `id` (user and group) and returns what it did, through a pipe.
ToolResult RunToolAsId(uid_t id, const TempSite& site, ToolRun run) {
  if (run.cwd.empty()) run.cwd = site.root();
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(2);
    const ToolResult r = RunTool(run);
    const std::string all = std::to_string(r.status) + " " + std::to_string(r.out.size()) + "\n" + r.out + r.err;
    _exit(write(fds[1], all.data(), all.size()) == static_cast<ssize_t>(all.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  ToolResult result;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  std::size_t out_size = 0;
  const std::size_t head = all.find('\n');
  if (head == std::string::npos || std::sscanf(all.c_str(), "%d %zu", &result.status, &out_size) != 2) return result;
  result.out = all.substr(head + 1, out_size);
  result.err = all.substr(head + 1 + out_size);
  return result;
}

}  // namespace

TEST(OperatorIdentity, AnotherUsersNameIsRefusedUnlessTheRealUserIsRootOrOwnsTheSpool) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  const std::string real = other.name() + " (user id " + std::to_string(other.uid()) + ")";
  auto refusal = [&](const std::string& variable, const std::string& value) {
    return "tavorin: " + variable + ": " + value + " is not the user running this program, " + real +
           "; only root or the spool's owner may send in another user's name\n";
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> names;  // USER and LOGNAME; "" unsets
    Lines args;
    int status;
    std::string err;
    std::string argv0 = TAVORIN_BINARY;  // a link's name is no operator's name
    std::string queued_as = {};  // Path, From and Approved of a queued message, when not the real user's login
  };
  const std::vector<Case> cases = {
      {"USER naming the operator whose article it is", {{"USER", "guest"}}, {"-c", "\\guest.art"}, 64,
       refusal("USER", "guest")},
      {"USER naming root", {{"USER", "root"}}, {"-n", "local.test"}, 64, refusal("USER", "root")},
      {"LOGNAME in place of USER", {{"USER", ""}, {"LOGNAME", "guest"}}, {"-n", "local.test"}, 64,
       refusal("LOGNAME", "guest")},
      {"USER is the one asked, before LOGNAME", {{"USER", "guest"}, {"LOGNAME", other.name()}}, {"-n", "local.test"},
       64, refusal("USER", "guest")},
      {"the real user's own login", {{"USER", other.name()}}, {"-n", "local.test"}, 0, ""},
      {"the real user's own login as LOGNAME, as cron sets it", {{"USER", ""}, {"LOGNAME", other.name()}},
       {"-n", "local.test"}, 0, ""},
      {"neither set: the real user's login", {{"USER", ""}, {"LOGNAME", ""}}, {"-n", "local.test"}, 0, ""},
      {"neither set, started by a link named after another user", {{"USER", ""}, {"LOGNAME", ""}},
       {"-n", "local.test"}, 0, "", "/usr/local/bin/root"},
      {"neither set, started by a link named after no login", {{"USER", ""}, {"LOGNAME", ""}}, {"-n", "local.test"},
       0, "", "/usr/local/bin/usenet"},
      {"neither set, started by a link named after the real user", {{"USER", ""}, {"LOGNAME", ""}},
       {"-n", "local.test"}, 0, "", "/usr/local/bin/" + other.name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempSite site;
    InstallOpenSite(site, other);
    ToolRun run{.args = c.args, .env = site.StandardEnv(), .argv0 = c.argv0, .timeout_ms = 20000};
    for (const auto& [name, value] : c.names) {
      if (value.empty()) {
        run.env.erase(name);
      } else {
        run.env[name] = value;
      }
    }
    const ToolResult r = RunToolAs(other, site, run);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      ASSERT_TRUE(site.Exists("spool/mqueue/42.wrk"));
      const std::string txt = site.Read("spool/mqueue/42.txt");
      const std::string name = c.queued_as.empty() ? other.name() : c.queued_as;
      const std::string address = name + "@gw.site.example";
      for (const std::string& line : {"NPath: " + name + "\r\n", "NFrom: " + address + " ",
                                      "NApproved: " + address + "\r\n"}) {
        EXPECT_NE(txt.find("\r\n" + line), std::string::npos) << line << "\n" << txt;
      }
    } else {
      EXPECT_EQ(r.out, "");  // refused before anything is shown or composed
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
      EXPECT_EQ(site.List("tmp"), Lines{});
    }
  }

  // A link named after no login cannot cancel that name's article: the
  // operator is still the real user.
  {
    TempSite site;
    InstallOpenSite(site, other);
    ToolRun run{.args = {"-c", "\\usenet.art"}, .env = site.StandardEnv(), .argv0 = "/usr/local/bin/usenet",
                .timeout_ms = 20000};
    run.env.erase("USER");
    run.env.erase("LOGNAME");
    const ToolResult r = RunToolAs(other, site, run);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  }

  // Root sends for anyone, and so does the owner of the spool (the news account).
  for (const bool as_owner : {false, true}) {
    SCOPED_TRACE(as_owner ? "the spool's owner" : "root");
    TempSite site;
    InstallOpenSite(site, other);
    ToolRun run{.args = {"-c", "\\guest.art"}, .env = site.StandardEnv(), .timeout_ms = 20000};
    ToolResult r;
    if (as_owner) {
      ASSERT_EQ(chown(site.Path("spool").c_str(), other.uid(), other.gid()), 0);
      r = RunToolAs(other, site, run);
    } else {
      r = site.Run(run);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(site.Read("spool/mqueue/42.txt").find("\r\nNPath: guest\r\n"), std::string::npos);
  }
}

// Only a user id that has no login in the user database is named by the
// program's name, and even then the name may not be another user's login.
TEST(OperatorIdentity, AUserIdWithoutALoginIsTheProgramsNameButNeverAnotherUsersLogin) {
  if (geteuid() != 0) SKIP_PROMISE("needs root to run as a user id without a login; not root here");
  const uid_t nameless = UnnamedId();
  const std::string who = "user id " + std::to_string(nameless);
  struct Case {
    std::string argv0;
    int status;
    std::string queued_as;  // or the line on standard error
  };
  const std::vector<Case> cases = {
      {TAVORIN_BINARY, 0, "tavorin"},
      {"/usr/local/bin/usenet", 0, "usenet"},
      {"/usr/local/bin/root", 64,
       "root: USER and LOGNAME are not set, and the program's name root, which stands in for them, is the login of "
       "another user than the one running this program, " + who +
           "; only root or the spool's owner may send in another user's name\n"},
  };
  std::ifstream built(TAVORIN_BINARY, std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(program.empty()) << TAVORIN_BINARY;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    TempSite site;
    InstallOpenSite(site, nameless, nameless);
    // A copy the user id can run, wherever the checkout is.
    site.Write("bin/tavorin", program);
    ASSERT_EQ(chmod(site.Path("bin").c_str(), 0755), 0);
    ASSERT_EQ(chmod(site.Path("bin/tavorin").c_str(), 0755), 0);
    ToolRun run{.args = {"-n", "local.test"}, .env = site.StandardEnv(), .argv0 = c.argv0,
                .binary = site.Path("bin/tavorin"), .timeout_ms = 20000};
    run.env.erase("USER");
    run.env.erase("LOGNAME");
    const ToolResult r = RunToolAsId(nameless, site, run);
    ASSERT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(site.Read("spool/mqueue/42.txt").find("\r\nNPath: " + c.queued_as + "\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(r.err, c.queued_as);
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
    }
  }
}
