// The tool's own texts and exit codes, through the built binary.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run/command_table.h"
#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

std::string HelpText(const std::string& p) {
  std::vector<std::string> lines;
  for (const char* l : {": NETWORK.DEF の所在が確認出来ません.", ": 以下に示すディレクトリに作成して下さい.", ":",
                        ": 環境変数 ETC の定義がされていない場合は,カレントドライヴを参照します.", ":",
                        ":  ex. 環境変数 ETC が以下の場合", ":      ETC=C:\\TEST\\ または ETC=C:\\TEST",
                        ":      1: C:\\TEST\\NETWORK.DEF", ":", ":  ex. カレントドライヴ : B",
                        ":      環境変数 ETC の定義なし", ":      1: B:\\ETC\\NETWORK.DEF", ":      2: B:\\NETWORK.DEF"}) {
    lines.push_back(p + Sjis(l));
  }
  return CrLf(lines);
}

class MainTest : public StandardSiteTest {
 protected:
  ToolResult Run(std::vector<std::string> args) {
    return site.Run(ToolRun{.args = std::move(args), .env = site.StandardEnv()});
  }
};

}  // namespace

TEST_F(MainTest, FixedTextsAndTheirExitCodes) {
  struct Case { std::vector<std::string> args; std::string out; int status; };
  std::string usage = UsageText("tavorin");
  std::string hint = CrLf({"usage: tavorin -?"});
  std::string version = CrLf({"tavorin Ver 1.0.2b"});
  // Asked for, the usage and version texts end with 0; after a mistake, with 64.
  std::vector<Case> cases = {
      {{}, usage, 64},
      {{"-?"}, usage, 0},
      {{"/?"}, usage, 0},
      {{"-N"}, usage, 64},                      // -N alone names no command
      {{"-f", "body", "-q"}, usage, 64},
      {{"-n"}, usage, 64},                      // no newsgroup
      {{"-s"}, usage, 64},
      {{"-a", "-q"}, usage, 64},                // an option is no domain
      {{"-a", "dom", "-V"}, version, 0},
      {{"-V"}, version, 0},
      {{"-n", "-V"}, version, 0},               // -V after an incomplete option
      {{"-x"}, hint, 64},
      {{"-n", "grp", "-z", "-V"}, hint, 64},    // the first offending option ends the run
      {{"-"}, hint, 64},
      {{"/"}, usage, 64},                       // a path: no option, no command
      {{"-v"}, usage, 64},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
  }
}

// --help says in English what every command letter, option and long option
// does, the exit statuses and where the manual is, wherever it stands; -?
// keeps the design's text (above).
TEST_F(MainTest, HelpNamesEveryOptionInEnglishWithTheExitStatusesAndTheManual) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-n", "grp", "--help", "-x"}}) {
    const ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string& help = r.out;
    for (char c : help) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "not ASCII: " << int(c);
    std::vector<std::string> options = {"-f", "-q", "-N", "-V", "-?", "--description", "--moderated", "--serial",
                                        "--scope", "--force", "--dry-run", "--help"};
    for (const CommandRow& row : kCommands) options.push_back(std::string("-") + row.letter);
    for (const std::string& option : options) {
      EXPECT_NE(help.find("\r\n  " + option + " "), std::string::npos) << option << " is not explained";
    }
    for (const char* status : {"\r\n  0 ", "\r\n  1 ", "\r\n  5 ", "\r\n  64 ", "203"}) {
      EXPECT_NE(help.find(status), std::string::npos) << status;
    }
    EXPECT_NE(help.find("man tavorin"), std::string::npos);
    EXPECT_TRUE(help.starts_with("usage: tavorin ")) << help;
  }
}

TEST_F(MainTest, UsageTextUsesTheProgramsOwnName) {
  ToolResult r = site.Run(ToolRun{.args = {"-?"}, .env = site.StandardEnv(), .argv0 = "C:\\BIN\\POSTER.EXE"});
  EXPECT_EQ(r.out, UsageText("poster"));
}

TEST_F(MainTest, NoSiteDefinitionAnywhereShowsTheHelpTextAndExits5) {
  site.Remove("ETC");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-V"}, {"-?"}, {"-n", "grp"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, HelpText("tavorin"));
  }
  // the help text cuts the program name to 8 bytes
  ToolResult r = site.Run(ToolRun{.args = {}, .env = site.StandardEnv(), .argv0 = "/x/averylongname"});
  EXPECT_EQ(r.out, HelpText("averylon"));
}

TEST_F(MainTest, AReadOnlySiteDefinitionCountsAsAbsent) {
  chmod(site.Path("ETC/NETWORK.DEF").c_str(), 0444);
  ToolResult r = Run({"-V"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, HelpText("tavorin"));
  site.Write("NETWORK.DEF", CrLf({"define Hostname root"}));
  EXPECT_EQ(Run({"-V"}).status, 0);
}

TEST_F(MainTest, AnUnreadableSiteDefinitionIsExit5WithTheOpenLine) {
  // present for the existence test, yet not a file that can be read
  chmod(site.Path("ETC/NETWORK.DEF").c_str(), 0200);
  ToolResult r;
  if (geteuid() == 0) {
    // Root reads any file: a second user runs it.
    OtherUser other;
    REQUIRE_OTHER_USER(other);
    chmod(site.root().c_str(), 0755);
    r = RunToolAs(other, site, ToolRun{.args = {"-V"}, .env = site.StandardEnv()});
  } else {
    r = Run({"-V"});
  }
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, CrLf({"tavorin: \\ETC\\NETWORK.DEF" + Sjis(" の入力が出来ません.")}));
}

TEST_F(MainTest, AFailedConsoleWriteIsARuntimeErrorWithItsCode) {
  std::string cmd = "cd '" + site.root() + "' && TAVORIN_ROOT='" + site.root() + "' ETC='\\ETC' '" +
                    TAVORIN_BINARY + "' -V >/dev/full 2>/dev/null";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 101);
}

TEST_F(MainTest, ASiteWithoutHostAndDomainNameQueuesNothingAndSaysSo) {
  site.Write("ETC/NETWORK.DEF", CrLf({"directory SpoolDir \\spool"}));
  ToolResult r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 5);  // nothing was queued: not a success
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: \\spool\\news\\lib\\ORGAN" + Sjis(" が読めません."),
                         "tavorin: Tavorin(newgroup) Send Procsess Now",
                         "tavorin" + Sjis(": ドメイン名が取得出来ません."), "tavorin: end"}));
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{});
  EXPECT_EQ(site.List("tmp"), std::vector<std::string>{});  // no work file is left
}

// A cancel through the whole program: the article from standard input, and a
// refusal that ends the run with 1 before anything is composed.
TEST_F(MainTest, ACancelReadsItsArticleFromStandardInputAndARefusalQueuesNothing) {
  const std::vector<std::string> own = {"From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta",
                                        "Distribution: alpha", "Message-ID: <abc.1@gw.site.example>", "", "body"};
  site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
  ToolResult r = site.Run(ToolRun{.args = {"-c"}, .env = site.StandardEnv(), .input = CrLf(own) + "\x1a"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(site.List("spool/mqueue").size(), 4u);  // .txt, .wrk, queue.lock, sequence.seq

  site.Remove("spool/mqueue");
  site.MakeDir("spool/mqueue");
  r = site.Run(ToolRun{.args = {"-c"}, .env = site.StandardEnv(), .input = CrLf({"From: guest@gw.site.example"})});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin" + Sjis(": cancel するための必須項目がありません．"),
                         "tavorin" + Sjis(": Newsgroups   がありません."), "tavorin" + Sjis(": Distribution がありません."),
                         "tavorin" + Sjis(": Message-Id   がありません."), "tavorin: end"}));
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{});
  EXPECT_EQ(site.List("tmp"), std::vector<std::string>{});  // refused before anything is composed
}

// While a run waits at its prompt, its work file is in TMPDIR when TMP is
// unset, the operator's alone (0600 whatever the umask); it is gone when
// the run ends, and so when a signal ends it.
TEST_F(MainTest, AWaitingRunsWorkFileIsTheOperatorsAndGoesWithTheRunOrASignal) {
  site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
  std::map<std::string, std::string> env = site.StandardEnv();
  env.erase("TMP");
  site.MakeDir("other");
  env["TMPDIR"] = "/other";
  // The input is written only when FinishTool is called.
  RunningTool running =
      site.Start(ToolRun{.args = {"-n", "alpha.beta", "-f"}, .env = env, .input = "typed\r\n", .timeout_ms = 10000});
  ASSERT_TRUE(WaitForOutput(running, 1, "[CTRL+Z ")) << running.out_seen;
  const std::vector<std::string> in_tmpdir = site.List("other");
  ASSERT_EQ(in_tmpdir.size(), 1u);
  EXPECT_EQ(MaskWorkFileNames(in_tmpdir[0]), "tavorin.<unique>.WK");
  struct stat st;
  ASSERT_EQ(stat(site.Path("other/" + in_tmpdir[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ToolResult r = FinishTool(running);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(site.List("other"), std::vector<std::string>{});

  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    running = site.Start(ToolRun{.args = {"-n", "alpha.beta", "-f"}, .env = site.StandardEnv(),
                                 .input = "never read\r\n", .timeout_ms = 10000});
    ASSERT_TRUE(WaitForOutput(running, 1, "[CTRL+Z ")) << sig << running.out_seen;  // at the prompt
    ASSERT_EQ(site.List("tmp").size(), 1u) << sig;
    kill(running.pid, sig);
    r = FinishTool(running);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(site.List("tmp"), std::vector<std::string>{}) << sig;
    EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{}) << sig;
  }
}

// Without USER (cron sets none) the operator is LOGNAME, and without either the
// real user's login: in Path, From and Approved, and the same name in capitals
// is the Message-Id's local part.
TEST_F(MainTest, WithoutUserTheOperatorIsLognameThenTheLoginInEveryLine) {
  site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
  const passwd* entry = getpwuid(getuid());
  const std::string login = entry ? entry->pw_name : "tavorin";  // the program's name for a user id without a login
  struct Case { const char* logname; std::string name; };
  for (const Case& c : {Case{"ncop", "ncop"}, Case{nullptr, login}}) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    std::map<std::string, std::string> env = site.StandardEnv();
    env.erase("USER");
    if (c.logname) env["LOGNAME"] = c.logname;
    ToolResult r = site.Run(ToolRun{.args = {"-n", "local.test"}, .env = env});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string text = site.Read("spool/mqueue/2.txt");
    for (const std::string& line : {"NPath: " + c.name, "NFrom: " + c.name + "@gw.site.example ()",
                                    "NApproved: " + c.name + "@gw.site.example", "Message-Id: <" + upper + ".",
                                    "NMessage-Id: <" + upper + "."}) {
      EXPECT_NE(text.find("\r\n" + line), std::string::npos) << c.name << ": " << line;
    }
    EXPECT_EQ(text.find("<."), std::string::npos) << text;
  }
}
