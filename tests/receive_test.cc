// tavorin-receive as a mail alias runs it, feeding a recording rnews.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/tool_runner.h"

namespace {

// Keeps what it was fed in fed/<k>; bin/status holds its exit status or "kill".
constexpr char kFakeRnews[] = R"(#!/bin/sh
here=$(dirname "$0")
mkdir -p "$here/../fed"
k=$(( $(ls "$here/../fed" | wc -l) + 1 ))
cat > "$here/../fed/$k"
status=$(cat "$here/status" 2>/dev/null || echo 0)
[ "$status" = kill ] && kill -9 $$
exit "$status"
)";

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Write("bin/rnews", kFakeRnews);
    chmod(site.Path("bin/rnews").c_str(), 0755);
  }

  ToolResult Receive(const std::string& message, std::vector<std::string> args = {}) const {
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_RECEIVE_BINARY;
    run.args = args.empty() ? std::vector<std::string>{"--rnews", site.Path("bin/rnews")} : args;
    run.env = {{"PATH", "/usr/bin:/bin"}};
    run.input = message;
    run.timeout_ms = 30000;
    return site.Run(run);
  }

  std::vector<std::string> Fed() const {
    std::vector<std::string> fed;
    for (int k = 1; site.Exists("fed/" + std::to_string(k)); ++k) fed.push_back(site.Read("fed/" + std::to_string(k)));
    return fed;
  }

  TempSite site;
};

// The lines of a queued message as its peer's transport hands it on: LF ends,
// its own trace lines on top.
const std::string kDelivered =
    "From tavorin@gw.site.example  Sun Dec 20 05:00:00 2026\n"
    "Return-Path: <tavorin@gw.site.example>\n"
    "Received: by peer.example (Postfix, from userid 0)\n"
    "Date: Sun, 20 Dec 26 14:00:00 JST\n"
    "From: tavorin@gw.site.example\n"
    "Subject: from tavorin\n"
    "To: rnews@peer.example\n"
    "\n"
    "NPath: guest\n"
    "NNewsgroups: local.test,control\n"
    "NControl: newgroup local.test\n"
    "NSubject: newgroup local.test\n"
    "NOrganization: =?ISO-2022-JP?B?GyRCJT8ldCUpJWolcxsoSg==?=\n"
    "NLines: 3\n"
    "N\n"
    "NFor your newsgroups file:\n"
    "Nlocal.test\t\x1b$B%F%9%H\x1b(J\n"
    "N.\n";

const std::string kArticle =
    "Path: guest\n"
    "Newsgroups: local.test,control\n"
    "Control: newgroup local.test\n"
    "Subject: newgroup local.test\n"
    "Organization: =?ISO-2022-JP?B?GyRCJT8ldCUpJWolcxsoSg==?=\n"
    "Lines: 3\n"
    "\n"
    "For your newsgroups file:\n"
    "local.test\t\x1b$B%F%9%H\x1b(J\n"
    ".\n";

std::string CrLfEnds(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace

TEST_F(ReceiveTest, TheArticleIsFedWithoutMailHeaderPrefixesOrCarriageReturns) {
  for (const std::string& message : {kDelivered, CrLfEnds(kDelivered), kDelivered + "\n"}) {
    site.Remove("fed");
    ToolResult r = Receive(message);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Fed(), (std::vector<std::string>{kArticle}));
  }
}

TEST_F(ReceiveTest, AnythingNotInNewsByMailFormIsBouncedAndNothingFed) {
  struct Case {
    std::string message, why;
  } cases[] = {
      {"", "no empty line ends the mail header"},
      {"From: spammer@example\nSubject: hello\n\nBuy now.\n", "body line 1 does not start with N"},
      {"From: a@example\n\n", "the message body is empty"},
      {kDelivered + "a line a transport added\n", "body line 11 does not start with N"},
      {"From: a@example\n\nNjust text\n", "the article does not start with a header line"},
  };
  for (const Case& c : cases) {
    ToolResult r = Receive(c.message);
    EXPECT_EQ(r.status, 65) << c.why;
    EXPECT_EQ(r.err, "tavorin-receive: not a news article in news-by-mail form: " + c.why + "; nothing fed\n");
  }
  EXPECT_TRUE(Fed().empty());
}

TEST_F(ReceiveTest, ANewsServerThatFailsOrIsMissingIsReportedForTheTransport) {
  site.Write("bin/status", "1");
  ToolResult r = Receive(kDelivered);
  EXPECT_EQ(r.status, 75);  // the transport keeps the message and tries again
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("bin/rnews") + " exited with status 1\n");

  site.Write("bin/status", "kill");
  r = Receive(kDelivered);
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("bin/rnews") + " was ended by signal 9\n");

  r = Receive(kDelivered, {"--rnews", site.Path("none/rnews")});
  EXPECT_EQ(r.status, 69);
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("none/rnews") + " is not an executable file; nothing fed\n");

  site.Write("bin/plain", "#!/bin/sh\n");
  r = Receive(kDelivered, {"--rnews=" + site.Path("bin/plain")});
  EXPECT_EQ(r.status, 69);
}

TEST_F(ReceiveTest, UsageErrorsAreReportedBeforeAnythingIsRead) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--rnews"}, {"-x"}, {"--rnews="}}) {
    ToolResult r = Receive(kDelivered, args);
    EXPECT_EQ(r.status, 64) << args[0];
    EXPECT_EQ(r.err, "tavorin-receive: usage: tavorin-receive [--rnews PATH]\n");
  }
  EXPECT_TRUE(Fed().empty());
}

TEST_F(ReceiveTest, AQueuedMessageHandedOverArrivesAsTheArticleItCarries) {
  site.InstallStandardSite();
  ToolRun queue;
  queue.args = {"-n", "local.test"};
  queue.env = site.StandardEnv();
  ASSERT_EQ(site.Run(queue).status, 0);
  const std::vector<std::string> lines = SplitCrLf(site.Read("spool/mqueue/2.txt"));
  std::string article;
  bool in_body = false;
  for (const std::string& line : lines) {
    if (in_body) article += line.substr(1) + "\n";
    if (line.empty()) in_body = true;
  }
  ASSERT_NE(article.find("Control: newgroup local.test\n"), std::string::npos);

  // The peer's transport, reduced to the alias pipe.
  site.Write("bin/sendmail", "#!/bin/sh\nexec '" + std::string(TAVORIN_RECEIVE_BINARY) + "' --rnews '" +
                                 site.Path("bin/rnews") + "'\n");
  chmod(site.Path("bin/sendmail").c_str(), 0755);
  ToolRun deliver;
  deliver.binary = deliver.argv0 = TAVORIN_DELIVER_BINARY;
  deliver.args = {"--sendmail", site.Path("bin/sendmail")};
  deliver.env = site.StandardEnv();
  ToolResult r = site.Run(deliver);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Fed(), (std::vector<std::string>{article}));
  EXPECT_FALSE(site.Exists("spool/mqueue/2.wrk"));
}
