// tavorin-deliver's NNTP routes against a news server on 127.0.0.1 that
// answers from a script: what each answer does to the pair, one connection
// per route, and nothing sent without verified TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "support/log_socket.h"
#include "support/skip.h"
#include "support/tls_test_server.h"
#include "support/tool_runner.h"

namespace {

// Records each call as mail/<k> (the arguments, then the input).
constexpr char kRecordingSendmail[] = R"(#!/bin/sh
here=$(dirname "$0")
mkdir -p "$here/../mail"
k=$(( $(ls "$here/../mail" | wc -l) + 1 ))
{ printf '%s\n' "$@"; cat; } > "$here/../mail/$k"
)";

class DeliverRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.InstallStandardSite();
    site.Write("bin/sendmail", kRecordingSendmail);
    chmod(site.Path("bin/sendmail").c_str(), 0755);
    site.Write("passwd.nntp", "localhost:maint:secret\n");
    chmod(site.Path("passwd.nntp").c_str(), 0600);
  }

  void Queue(std::vector<std::string> args) const {
    ToolRun run;
    run.args = args;
    run.env = site.StandardEnv();
    ASSERT_EQ(site.Run(run).status, 0);
  }

  ToolResult Deliver(const std::string& routes, std::vector<std::string> extra = {},
                     const std::string& log_socket = "") {
    site.Write("routes", routes);
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
    run.args = {"--sendmail", site.Path("bin/sendmail"), "--routes", site.Path("routes"), "--timeout", "5"};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.env = site.StandardEnv();
    if (!log_socket.empty()) run.env["TAVORIN_LOG_SOCKET"] = log_socket;
    run.timeout_ms = 30000;
    return site.Run(run);
  }

  std::string Route(const std::string& port, const std::string& words = "post") const {
    return "* nntps://localhost:" + port + " " + words + " auth=" + site.Path("passwd.nntp") +
           " ca=" + MadeTestCertificates().ca + "\n";
  }

  std::string Shown(int n) const { return site.Path("spool/mqueue/" + std::to_string(n)); }

  TempSite site;
};

// The article as queued, the mail header and N prefixes taken off.
std::string ArticleOf(const std::string& queued) {
  std::string article;
  std::size_t at = queued.find("\r\n\r\n") + 4;
  while (at < queued.size()) {
    std::size_t end = queued.find("\r\n", at);
    std::string line = queued.substr(at + 1, end - at - 1);
    article += (line.starts_with('.') ? "." : "") + line + "\n";
    at = end + 2;
  }
  return article;
}

}  // namespace

// 240: sent and removed; the server got the article as queued, without the
// mail header, dot-stuffed, after the login, over one connection for both.
TEST_F(DeliverRoutesTest, PostedArticlesAreRemovedAndGoOverOneConnection) {
  if (!MadeTestCertificates().made) SKIP_PROMISE(MadeTestCertificates().why);
  Queue({"-n", "local.a"});
  Queue({"-n", "local.b"});
  const std::string a = site.Read("spool/mqueue/2.txt"), b = site.Read("spool/mqueue/3.txt");
  TlsTestServer server({TlsTestServer::kTlsFromStart, "good", true, "", "240 Article posted"});
  ToolResult r = Deliver(Route(server.port()), {"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("sent " + Shown(2) + " from "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" by nntps://localhost:" + server.port() + " post"), std::string::npos) << r.out;
  EXPECT_FALSE(site.Exists("spool/mqueue/2.txt"));
  EXPECT_FALSE(site.Exists("spool/mqueue/3.wrk"));
  EXPECT_EQ(server.PlainGot(), "");
  EXPECT_EQ(server.TlsGot(), "CAPABILITIES\nAUTHINFO USER maint\nAUTHINFO PASS secret\nPOST\n" + ArticleOf(a) +
                                 ".\nPOST\n" + ArticleOf(b) + ".\nQUIT\n");
  EXPECT_EQ(ArticleOf(a).find("To: "), std::string::npos);
}

// Each answer after the article decides what becomes of the pair.
TEST_F(DeliverRoutesTest, TheServersAnswerDecidesWhatBecomesOfThePair) {
  if (!MadeTestCertificates().made) SKIP_PROMISE(MadeTestCertificates().why);
  struct Case {
    std::string answer;
    int status;
    bool stays, held;
    std::string said;  // after "tavorin-deliver: <n>: "
  } cases[] = {
      {"441 435 Duplicate", 0, false, false, "nntps://localhost:PORT post has it already (441 435 Duplicate); removed"},
      {"436 Retry later", 1, true, false, "not sent by nntps://localhost:PORT post: 436 Retry later; left for the next run"},
      {"400 Service going down", 1, true, false,
       "not sent by nntps://localhost:PORT post: 400 Service going down; left for the next run"},
      {"441 Article is too old", 1, false, true, ""},
  };
  for (const Case& c : cases) {
    site.Remove("mail");
    Queue({"-n", "local.a"});
    const std::string n = [&] {
      for (int k = 2; k < 20; ++k) {
        if (site.Exists("spool/mqueue/" + std::to_string(k) + ".wrk")) return std::to_string(k);
      }
      return std::string("?");
    }();
    TlsTestServer server({TlsTestServer::kTlsFromStart, "good", true, "", c.answer});
    ToolResult r = Deliver(Route(server.port()));
    std::string said = c.said;
    if (said.find("PORT") != std::string::npos) said.replace(said.find("PORT"), 4, server.port());
    EXPECT_EQ(r.status, c.status) << c.answer << r.err;
    EXPECT_EQ(site.Exists("spool/mqueue/" + n + ".wrk"), c.stays) << c.answer;
    EXPECT_EQ(site.Exists("spool/mqueue/held/" + n + ".wrk"), c.held) << c.answer;
    if (!c.held) {
      EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("spool/mqueue/" + n) + ": " + said + "\n") << c.answer;
      EXPECT_FALSE(site.Exists("mail")) << c.answer;
    } else {
      EXPECT_NE(r.err.find("refused by nntps://localhost:" + server.port() + " post: 441 Article is too old; not sent, moved to"),
                std::string::npos) << r.err;
      EXPECT_EQ(site.Read("spool/mqueue/held/" + n + ".reply"), "441 Article is too old\n");
      // The envelope's sender hears of it, as a bounce would have told them.
      const std::string mail = site.Read("mail/1");
      EXPECT_TRUE(mail.starts_with("-oi\n--\ntavorin@gw.site.example\nTo: tavorin@gw.site.example\n")) << mail;
      EXPECT_NE(mail.find("    441 Article is too old\n"), std::string::npos) << mail;
    }
    site.Remove("spool/mqueue/" + n + ".wrk");
    site.Remove("spool/mqueue/" + n + ".txt");
  }
}

// A refused login: nothing more goes over the route in this run, the pairs
// stay, and the run ends with a status of its own.
TEST_F(DeliverRoutesTest, ARefusedLoginLeavesEveryPairAndEndsTheRoute) {
  if (!MadeTestCertificates().made) SKIP_PROMISE(MadeTestCertificates().why);
  Queue({"-n", "local.a"});
  Queue({"-n", "local.b"});
  TlsTestServer::Script script{TlsTestServer::kTlsFromStart};
  script.to_password = "481 Authentication failed";
  TlsTestServer server(script);
  ToolResult r = Deliver(Route(server.port()));
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "tavorin-deliver: " + Shown(2) + ": nntps://localhost:" + server.port() + " post"
                       " does not let this client post or feed (481 Authentication failed); nothing more is sent over "
                       "it in this run; left for the next run\n");
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  EXPECT_TRUE(site.Exists("spool/mqueue/3.wrk"));
  EXPECT_EQ(server.TlsGot(), "CAPABILITIES\nAUTHINFO USER maint\nAUTHINFO PASS secret\n");
}

// A certificate the route cannot trust: nothing of the article is sent, the
// pairs stay, and the run says delivery failed.
TEST_F(DeliverRoutesTest, WithoutVerifiedTlsNothingIsSent) {
  if (!MadeTestCertificates().made) SKIP_PROMISE(MadeTestCertificates().why);
  Queue({"-n", "local.a"});
  TlsTestServer server({TlsTestServer::kTlsFromStart, "expired"});
  ToolResult r = Deliver(Route(server.port()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": not sent by nntps://localhost:" + server.port() + " post: TLS with localhost port "),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed: certificate verify failed: certificate has expired; left for the next run\n"),
            std::string::npos) << r.err;
  EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  EXPECT_EQ(server.TlsGot(), "");
}

// A bad routes file is one line naming the file and the line; nothing is sent.
TEST_F(DeliverRoutesTest, ABadRoutesLineStopsTheRunBeforeAnythingIsSent) {
  Queue({"-n", "local.a"});
  site.Write("open.nntp", "localhost:maint:secret\n");
  chmod(site.Path("open.nntp").c_str(), 0644);
  struct Case {
    std::string routes, said;
  } cases[] = {
      {"# ok\n* nntps://localhost post verify=none\n", "line 2: unknown word: verify=none"},
      {"* nntps://localhost post auth=" + site.Path("open.nntp") + "\n",
       "line 1: " + site.Path("open.nntp") + " may be read or written by others; run: chmod 600 " +
           site.Path("open.nntp")},
      {"* nntps://localhost post ca=" + site.Path("none.pem") + "\n",
       "line 1: " + site.Path("none.pem") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    ToolResult r = Deliver(c.routes);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("routes") + ": " + c.said + "\n");
    EXPECT_TRUE(site.Exists("spool/mqueue/2.wrk"));
  }
  EXPECT_FALSE(site.Exists("mail"));
}

// --dry-run shows each pair's route and sends nothing.
TEST_F(DeliverRoutesTest, ADryRunShowsEachPairsRoute) {
  Queue({"-n", "local.a"});
  ToolResult r = Deliver("* nntp://news.example ihave\n", {"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would send " + Shown(2) + " from "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" by nntp://news.example ihave ("), std::string::npos) << r.out;
  r = Deliver("nowhere.example nntp://news.example ihave\n", {"--dry-run"});
  EXPECT_NE(r.out.find(" by mail ("), std::string::npos) << r.out;
}

// The queued text is read in blocks as it is handed over, to sendmail or to
// an NNTP route: a 100 MB message costs the deliverer no more memory than a
// short one.
TEST_F(DeliverRoutesTest, AHundredMegabyteMessageIsDeliveredInFlatMemory) {
  site.Write("bin/sink", "#!/bin/sh\ncat > /dev/null\n");
  chmod(site.Path("bin/sink").c_str(), 0755);
  auto write_pair = [&](std::size_t body_lines) {
    site.Write("spool/mqueue/2.wrk", "peer.example\r\ntavorin@gw.site.example\r\nrnews@peer.example\r\n");
    // Written a line at a time: a large string freed in this process would
    // stay resident under the sanitizers and count in the forked tool's peak.
    std::ofstream text(site.Path("spool/mqueue/2.txt"), std::ios::binary);
    text << "From: tavorin@gw.site.example\r\nTo: rnews@peer.example\r\n\r\n"
            "NPath: guest\r\nNNewsgroups: tavtest.test\r\nNSubject: large\r\nNMessage-ID: <large@gw.site.example>\r\nN\r\n";
    const std::string line = "N" + std::string(70, 'x') + "\r\n";
    for (std::size_t i = 0; i < body_lines; ++i) text << line;
  };
  const std::size_t large = 100u * 1000 * 1000 / 73;
  for (const std::string way : {"mail", "nntp"}) {
    long peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      write_pair(k == 0 ? 1 : large);
      TlsTestServer::Script script{TlsTestServer::kPlain};
      script.to_article = "235 thanks";
      script.record_articles = false;
      TlsTestServer server(script);
      ToolResult r = Deliver(way == "mail" ? "* mail\n" : "* nntp://127.0.0.1:" + server.port() + " ihave tls=none\n",
                             {"--sendmail", site.Path("bin/sink"), "--timeout", "120"});
      ASSERT_EQ(r.status, 0) << way << ": " << r.err;
      EXPECT_FALSE(site.Exists("spool/mqueue/2.wrk")) << way;
      peak[k] = r.max_rss_kb;
      if (way == "nntp") {
        EXPECT_EQ(server.PlainGot(), "CAPABILITIES\nIHAVE <large@gw.site.example>\nQUIT\n") << way;
        EXPECT_EQ(server.ArticleLines(), 5 + (k == 0 ? 1 : large)) << way;
      }
    }
    EXPECT_GT(peak[0], 0);
    std::cout << way << ": peak " << peak[0] << " KB for one line, " << peak[1] << " KB for 100 MB\n";
    EXPECT_LT(peak[1] - peak[0], 8 * 1024) << way << ": " << peak[0] << " KB for one line, " << peak[1]
                                           << " KB for 100 MB";
  }
}

// The system log names the route and the server's answer for each pair.
TEST_F(DeliverRoutesTest, TheLogNamesTheRouteAndTheServersAnswer) {
  if (!MadeTestCertificates().made) SKIP_PROMISE(MadeTestCertificates().why);
  LogSocket log(site.Path("log"));
  ASSERT_TRUE(log.bound());
  Queue({"-n", "local.a"});
  TlsTestServer server({TlsTestServer::kTlsFromStart, "good", true, "", "240 Article posted"});
  ToolResult r = Deliver(Route(server.port()), {}, log.path());
  EXPECT_EQ(r.status, 0) << r.err;
  bool found = false;
  for (const std::string& line : log.Lines()) {
    if (line.find("tavorin-deliver: " + Shown(2) + " ") == std::string::npos) continue;
    found = true;
    EXPECT_TRUE(line.ends_with(" newgroup from tavorin@gw.site.example to rnews@gw.site.example: sent by nntps://localhost:" +
                               server.port() + " post: 240 Article posted"))
        << line;
  }
  EXPECT_TRUE(found);
}

// Without --routes, NETWORK.DEF's `file tavorin.Routes` names the file (a site path).
TEST_F(DeliverRoutesTest, TheSiteDefinitionNamesTheRoutesFile) {
  Queue({"-n", "local.a"});
  site.Write("ETC/NETWORK.DEF", site.Read("ETC/NETWORK.DEF") + "file tavorin.Routes /etc/routes\r\n");
  site.Write("etc/routes", "* nntps://news.example post\n");
  ToolRun run;
  run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
  run.args = {"--dry-run"};
  run.env = site.StandardEnv();
  ToolResult r = site.Run(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" by nntps://news.example post ("), std::string::npos) << r.out;
  site.Write("etc/routes", "* nntps://news.example\n");
  r = site.Run(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavorin-deliver: " + site.Path("etc/routes") + ": line 1: post or ihave is missing\n");
}
