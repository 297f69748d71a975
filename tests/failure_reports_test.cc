// A file failure that the console reports with its DOS path also puts the
// Linux path and the system's reason on standard error; the console lines
// stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Fixture for runs whose exit status, console lines and standard error are compared exactly. Each
// test gets its own site, and a run differs from the standard environment only by what Run is
// told.
class FailureReportsTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    // A run that queued would add 42.txt and 42.wrk beside this file, so a listing that shows
    // sequence.seq alone proves that nothing was queued.
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    // Used as TMP: a work file path that goes through a plain file fails with "Not a directory",
    // not with "No such file or directory".
    site.Write("a-file", "not a directory\r\n");
    site.MakeDir("a-directory");
    // Without a readable ORGAN the console gains a line about it, which would upset the expected
    // output of the cases that are about something else.
    site.Write("spool/news/lib/ORGAN", "Example\r\n");
  }
  // The removals come after the changes, so a variable named in both ends up unset.
  ToolResult Run(const Lines& args, const Env& changes = {}, const std::vector<std::string>& unset = {}) {
    Env env = site.StandardEnv();
    for (const auto& [k, v] : changes) env[k] = v;
    for (const std::string& k : unset) env.erase(k);
    return site.Run(ToolRun{.args = args, .env = env});
  }
};

}  // namespace

// The cases share one site and run in table order. The one that succeeds stands last because it
// leaves a queued pair behind, which would break the queue check of a failing case after it.
TEST_F(FailureReportsTest, EachFailureNamesTheLinuxPathAndTheReason) {
  struct Case {
    std::string name;
    Lines args;
    // Changes on top of the standard environment, not a whole environment.
    Env env;
    int status;
    Lines out;  // the console, as before
    std::string err;
  };
  const std::string root = site.root();
  const std::vector<Case> cases = {
      {"missing body file", {"-n", "local.test", "-f", "\\nothere.txt"}, {}, 1,
       {"tavorin: start", Sjis("tavorin: newgroup の場合はファイルが必須です．"), "tavorin: end"},
       "tavorin: " + root + "/nothere.txt: No such file or directory\n"},
      {"body file that is a directory", {"-I", "peer.example", "-f", "\\a-directory"}, {}, 1,
       {"tavorin: start", Sjis("tavorin: ihave の場合はファイルが必須です．"), "tavorin: end"},
       "tavorin: " + root + "/a-directory: Is a directory\n"},
      {"missing article to cancel", {"-c", "\\gone.art"}, {}, 1,
       {"tavorin: start", Sjis("tavorin: cancel の場合はファイルが必須です．"), "tavorin: end"},
       "tavorin: " + root + "/gone.art: No such file or directory\n"},
      {"TMP that does not exist", {"-n", "local.test"}, {{"TMP", "\\no-tmp"}}, 5,
       {"tavorin: start", "tavorin: \\no-tmp\\tavorin.<unique>.WK" + Sjis(" が書けません."), "tavorin: end"},
       "tavorin: " + root + "/no-tmp/tavorin.<unique>.WK: No such file or directory\n"},
      {"TMP that is a file", {"-n", "local.test"}, {{"TMP", "\\a-file"}}, 5,
       {"tavorin: start", "tavorin: \\a-file\\tavorin.<unique>.WK" + Sjis(" が書けません."), "tavorin: end"},
       "tavorin: " + root + "/a-file/tavorin.<unique>.WK: Not a directory\n"},
      {"missing organisation file (the run goes on)", {"-n", "local.test"}, {{"ETC", "/etc-lib"}}, 0,
       {"tavorin: start", "tavorin: \\no-lib\\ORGAN" + Sjis(" が読めません."),
        "tavorin: Tavorin(newgroup) Send Procsess Now", "tavorin: end"},
       "tavorin: " + root + "/no-lib/ORGAN: No such file or directory\n"},
  };
  // Read only by the last case, whose ETC points here. The spool is the usual one, but the library
  // directory does not exist, so reading ORGAN fails while queueing still works and the run ends
  // with 0.
  site.Write("etc-lib/NETWORK.DEF", CrLf({"define Hostname gw", "define Domainname site.example",
                                          "directory SpoolDir \\spool", "directory tavorin.libDir \\no-lib"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r = Run(c.args, c.env);
    EXPECT_EQ(r.status, c.status);
    // The work file's name has a part that differs from run to run; both streams are masked so
    // that they can be compared with fixed text.
    EXPECT_EQ(SplitCrLf(MaskWorkFileNames(r.out)), c.out);
    EXPECT_EQ(MaskWorkFileNames(r.err), c.err);
    // The listing must not even hold queue.lock: these runs fail before queueing begins.
    if (c.status != 0) {
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
    }
  }
}

TEST_F(FailureReportsTest, ASiteDefinitionFoundNowhereListsThePlacesLookedAt) {
  const std::string root = site.root();
  const Lines help_start = {Sjis("tavorin: NETWORK.DEF の所在が確認出来ません.")};
  struct Case {
    std::string name;
    std::function<void()> setup;
    Env env;
    // An empty env cannot take ETC out of the standard environment, so removing it needs a flag of
    // its own.
    bool unset_etc;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"ETC names a directory without it", [] {}, {{"ETC", "/elsewhere"}}, false,
       "tavorin: NETWORK.DEF not found; looked at:\n"
       "tavorin:   " + root + "/elsewhere/NETWORK.DEF: No such file or directory\n"
       "tavorin:   " + root + "/NETWORK.DEF: not a plain file\n"},
      {"ETC unset", [] {}, {}, true,
       "tavorin: NETWORK.DEF not found; looked at:\n"
       "tavorin:   " + root + "/ETC/NETWORK.DEF: read-only (no write bit), which counts as absent\n"
       "tavorin:   " + root + "/NETWORK.DEF: not a plain file\n"},
  };
  // The site's own file without its write bit, and a directory where the second one would be.
  ASSERT_EQ(chmod(site.Path("ETC/NETWORK.DEF").c_str(), 0444), 0);
  // The root is the second place looked at in both cases. A directory there exists but cannot
  // serve as the definition, so the reason given is "not a plain file".
  site.MakeDir("NETWORK.DEF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    ToolResult r = c.unset_etc ? Run({"-V"}, c.env, {"ETC"}) : Run({"-V"}, c.env);
    EXPECT_EQ(r.status, 5);
    const Lines out = SplitCrLf(r.out);
    // Fatal, so that out[0] below is not read from an empty list.
    ASSERT_EQ(out.size(), 13u);  // the help text, byte for byte as before
    EXPECT_EQ(out[0], help_start[0]);
    EXPECT_EQ(r.err, c.err);
  }
}

// The deliverer looks in the same places and names them the same way.
TEST_F(FailureReportsTest, TheDelivererNamesThePlacesLookedAtAsTavorinDoes) {
  // With the directory gone, both places fail for the same reason and the two programs' reports
  // can differ only in the name.
  site.Remove("ETC");
  Env env = site.StandardEnv();
  ToolResult tavorin = site.Run(ToolRun{.args = {"-V"}, .env = env});
  ToolResult deliver = site.Run(ToolRun{.args = {}, .env = env, .binary = TAVORIN_DELIVER_BINARY});
  EXPECT_EQ(deliver.status, 5);
  EXPECT_EQ(deliver.out, "");
  // Builds the expected report from the program name alone, so paths, their order and the reasons
  // must agree between the two programs.
  auto named = [&](const std::string& program) {
    return program + ": NETWORK.DEF not found; looked at:\n" +
           program + ":   " + site.root() + "/ETC/NETWORK.DEF: No such file or directory\n" +
           program + ":   " + site.root() + "/NETWORK.DEF: No such file or directory\n";
  };
  EXPECT_EQ(tavorin.err, named("tavorin"));
  EXPECT_EQ(deliver.err, named("tavorin-deliver"));
}

// The queue writer names the program whole in its lines, as its notices do;
// the start and end lines and the composer's keep the name's first 8 bytes.
TEST_F(FailureReportsTest, TheQueueWritersLinesNameAProgramWithALongNameWhole) {
  // The spool directory does not exist, so the first failure is the queue's lock file. The library
  // directory is given separately to keep ORGAN readable, which leaves no composer complaint in
  // the output.
  site.Write("ETC/NETWORK.DEF", CrLf({"define Hostname gw", "define Domainname site.example",
                                      "directory SpoolDir \\nowhere", "directory tavorin.libDir \\spool\\news\\lib"}));
  Env env = site.StandardEnv();
  // The directory part of argv0 is dropped. The 13 bytes of "ctrlmsgposter" are then cut to
  // "ctrlmsgp" in the start line and kept whole in the queue writer's line.
  const ToolResult r = site.Run(ToolRun{.args = {"-n", "local.test"}, .env = env, .argv0 = "/usr/bin/ctrlmsgposter"});
  EXPECT_EQ(r.status, 5);
  // The list ends with the failure: this run stops there and prints no end line.
  EXPECT_EQ(SplitCrLf(r.out), (Lines{"ctrlmsgp: start", "ctrlmsgp: Tavorin(newgroup) Send Procsess Now",
                                     "ctrlmsgposter: \\nowhere\\mqueue\\queue.lock" + Sjis(" が書けません.")}));
  EXPECT_EQ(r.err, "ctrlmsgposter: " + site.Path("nowhere/mqueue/queue.lock") + ": No such file or directory\n");
}
