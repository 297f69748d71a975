// tavorin-receive as a mail alias runs it, feeding a recording rnews.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/log_socket.h"
#include "support/skip.h"
#include "support/tls_test_server.h"
#include "support/tool_runner.h"
#include "support/loopback_listener.h"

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

// Each test gets a fresh site holding an executable fake rnews. Receive() runs the real
// tavorin-receive binary on a message, and Fed() then reads back what the fake stored, so the
// tests compare exit status, stderr and the fed bytes rather than anything inside the program.
class ReceiveTest : public ::testing::Test {
 protected:
  // The fake needs the execute bit: tavorin-receive answers a path that is not an executable file
  // with status 69 and feeds nothing.
  void SetUp() override {
    site.Write("bin/rnews", kFakeRnews);
    chmod(site.Path("bin/rnews").c_str(), 0755);
  }

  // Empty args mean the default of feeding the fake rnews, so a run with no options at all cannot
  // be made through here. The environment holds nothing but PATH; tests that need INNCONF or
  // TAVORIN_LOG_SOCKET build their own ToolRun.
  ToolResult Receive(const std::string& message, std::vector<std::string> args = {}) const {
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_RECEIVE_BINARY;
    run.args = args.empty() ? std::vector<std::string>{"--rnews", site.Path("bin/rnews")} : args;
    run.env = {{"PATH", "/usr/bin:/bin"}};
    run.input = message;
    run.timeout_ms = 30000;
    return site.Run(run);
  }

  // Returns the stored articles in the order they were fed. The fake numbers its files from 1 by
  // counting those already there, so the first missing number is the end. An absent fed directory
  // gives an empty vector, which is how tests show that nothing was fed. The fake stores its input
  // before it looks at bin/status, so a failing run leaves a file too.
  std::vector<std::string> Fed() const {
    std::vector<std::string> fed;
    for (int k = 1; site.Exists("fed/" + std::to_string(k)); ++k) fed.push_back(site.Read("fed/" + std::to_string(k)));
    return fed;
  }

  // Declared per fixture object, so bin/status, inn.conf and fed written by one test do not reach
  // the next.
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

// What must come out of kDelivered: the mail header and its empty line are gone and exactly one
// leading N is taken from each body line. "NNewsgroups:" becomes "Newsgroups:", a lone "N" becomes
// the empty line that ends the article's header, and "N." becomes ".". The ISO-2022-JP bytes pass
// through unchanged.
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

// Turns each LF into CR LF. The input must have bare LF ends, since an existing CR LF would become
// CR CR LF.
std::string CrLfEnds(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace

TEST_F(ReceiveTest, TheArticleIsFedWithoutMailHeaderPrefixesOrCarriageReturns) {
  // Three shapes of the same mail must give the same article: LF ends, CR LF ends, and an extra
  // empty line at the end. That last line has no N, yet it is dropped rather than bounced, unlike
  // a trailing line with text in it.
  for (const std::string& message : {kDelivered, CrLfEnds(kDelivered), kDelivered + "\n"}) {
    // Without this the fake would store the second article as fed/2, and Fed() would return the
    // first one along with it.
    site.Remove("fed");
    ToolResult r = Receive(message);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Success through rnews still prints a line, because an exit status of 0 from rnews says
    // nothing about the server's decision. A server asked with IHAVE does tell, so that path is
    // silent when the article is taken.
    EXPECT_EQ(r.err, "tavorin-receive: fed to " + site.Path("bin/rnews") +
                         ", which does not tell whether the news server took the article\n");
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
    // 65 makes the transport bounce the mail instead of keeping it: the same message would fail
    // the same way at each retry.
    EXPECT_EQ(r.status, 65) << c.why;
    EXPECT_EQ(r.err, "tavorin-receive: not a news article in news-by-mail form: " + c.why + "; nothing fed\n");
  }
  // Checked once after the loop, which is enough because no case removes fed: an article stored by
  // any of them would still be there.
  EXPECT_TRUE(Fed().empty());
}

TEST_F(ReceiveTest, ANewsServerThatFailsOrIsMissingIsReportedForTheTransport) {
  // The fake reads this file at each run, so the value stays in force until it is written again
  // below.
  site.Write("bin/status", "1");
  ToolResult r = Receive(kDelivered);
  EXPECT_EQ(r.status, 75);  // the transport keeps the message and tries again
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("bin/rnews") + " exited with status 1\n");

  // The fake now kills itself with signal 9 after reading its input. Death by a signal has no exit
  // status, so it needs its own wording, but it is as temporary for the transport as status 1.
  site.Write("bin/status", "kill");
  r = Receive(kDelivered);
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("bin/rnews") + " was ended by signal 9\n");

  r = Receive(kDelivered, {"--rnews", site.Path("none/rnews")});
  EXPECT_EQ(r.status, 69);
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("none/rnews") + " is not an executable file; nothing fed\n");

  // Written without the chmod that SetUp gives bin/rnews: the file exists but may not be executed,
  // which must count the same as a missing one. This also covers the --rnews=PATH spelling.
  site.Write("bin/plain", "#!/bin/sh\n");
  r = Receive(kDelivered, {"--rnews=" + site.Path("bin/plain")});
  EXPECT_EQ(r.status, 69);
}

// Each refusal says why before the usage line.
TEST_F(ReceiveTest, UsageErrorsAreReportedBeforeAnythingIsRead) {
  const std::string server =
      "is no HOST:PORT (a port from 1 to 65535, [IPV6]:PORT), nntps://HOST[:PORT] or nntp://HOST[:PORT]";
  const std::string notify = "is no plain address (a local part, alone or with \"@\" and a host name)";
  const std::string seconds = "is no number of seconds from 1 to 86400";
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  // Options are tried both as "--name value" and "--name=value". The numbers sit just outside the
  // limits: ports 0 and 65536 around 1 to 65535, and 0 and 86401 seconds around 1 to 86400. The
  // newline in "a\nb" must come back as the four characters \x0A, so the reason stays on one line.
  // "-oi" is refused as an address because sendmail could take it for an option.
  const std::vector<Case> cases = {
      {{"--rnews"}, "--rnews needs a value"},
      {{"-x"}, "\"-x\": unknown option"},
      {{"extra"}, "\"extra\": no argument is taken but the options"},
      {{"--rnews="}, "--rnews: the path is empty"},
      {{"--server"}, "--server needs a value"},
      {{"--server", "localhost"}, "--server: \"localhost\" " + server},
      {{"--server=:119"}, "--server: \":119\" " + server},
      {{"--server", "host:"}, "--server: \"host:\" " + server},
      {{"--server", "host:0"}, "--server: \"host:0\" " + server},
      {{"--server", "host:65536"}, "--server: \"host:65536\" " + server},
      {{"--server", "host:x1"}, "--server: \"host:x1\" " + server},
      {{"--timeout", "0"}, "--timeout: \"0\" " + seconds},
      {{"--timeout=x"}, "--timeout: \"x\" " + seconds},
      {{"--timeout", "86401"}, "--timeout: \"86401\" " + seconds},
      {{"--server", "h:1", "--rnews", "/bin/true"}, "--server and --rnews exclude each other"},
      {{"--notify", "-oi"}, "--notify: \"-oi\" " + notify},
      {{"--notify", "a b"}, "--notify: \"a b\" " + notify},
      {{"--notify="}, "--notify: \"\" " + notify},
      {{"--notify", "x@"}, "--notify: \"x@\" " + notify},
      {{"--notify", "a\nb"}, "--notify: \"a\\x0Ab\" " + notify},
      {{"--sendmail="}, "--sendmail: the path is empty"},
  };
  for (const Case& c : cases) {
    ToolResult r = Receive(kDelivered, c.args);
    EXPECT_EQ(r.status, 64) << c.args[0];
    EXPECT_EQ(r.out, "");
    // The whole of stderr is compared: one line with the reason, then one with the usage, and
    // nothing else. A new option therefore has to be added to this usage text as well.
    EXPECT_EQ(r.err, "tavorin-receive: " + c.why +
                         "\ntavorin-receive: usage: tavorin-receive [--server HOST:PORT|nntps://HOST[:PORT]|"
                         "nntp://HOST[:PORT] [--ca FILE] [--auth FILE] | --rnews PATH] [--timeout SECONDS] "
                         "[--notify ADDRESS | --no-notify] [--sendmail PATH]\n");
  }
  EXPECT_TRUE(Fed().empty());
}

// Runs the whole way from queue to news server: tavorin queues a control message, tavorin-deliver
// hands it to a sendmail that is really tavorin-receive, and the fake rnews must get the article
// that the queued mail carries.
TEST_F(ReceiveTest, AQueuedMessageHandedOverArrivesAsTheArticleItCarries) {
  site.InstallStandardSite();
  ToolRun queue;
  queue.args = {"-n", "local.test"};
  queue.env = site.StandardEnv();
  ASSERT_EQ(site.Run(queue).status, 0);
  const std::vector<std::string> lines = SplitCrLf(site.Read("spool/mqueue/2.txt"));
  std::string article;
  bool in_body = false;
  // Rebuilds the expected article from the queued mail by cutting the first character of each body
  // line. The order of the two tests matters: in_body is set after the line is used, so the
  // separating empty line is not cut itself. substr(1) on an empty string would throw, while "N"
  // correctly gives an empty line.
  for (const std::string& line : lines) {
    if (in_body) article += line.substr(1) + "\n";
    if (line.empty()) in_body = true;
  }
  // Guards the comparison further down: had the loop found no body, an empty expected article
  // would say little about the delivery.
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
  // With status 0 from the transport the job is done, so its work file must be gone; if it stayed,
  // the message could be sent again.
  EXPECT_FALSE(site.Exists("spool/mqueue/2.wrk"));
}

namespace {

// A news server on 127.0.0.1 for one connection, answering from a script:
// the greeting, the answer to IHAVE and, after a 335, the answer to the
// article. An empty greeting: it accepts and says nothing. It records every
// line it got.
class ScriptedNewsServer {
 public:
  // The thread is started last because Serve() reads listener_ and the three answers. By then got_
  // is constructed too, although it is declared after thread_. port() can be used as soon as the
  // constructor returns.
  ScriptedNewsServer(std::string greeting, std::string to_ihave, std::string to_article)
      : greeting_(std::move(greeting)), to_ihave_(std::move(to_ihave)), to_article_(std::move(to_article)) {
    unsigned short port = 0;
    listener_ = ListenOnLoopback(&port);
    port_ = port;
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down wakes an accept() that no client ever answered, so join() cannot
  // hang on it. The descriptor is closed only after the join, so that Serve() never works on a
  // number that has been closed or reused.
  ~ScriptedNewsServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string port() const { return std::to_string(port_); }
  // What the client sent, once it is gone.
  std::string Got() {
    // Joining waits until the client has closed its connection, and makes got_ readable without a
    // lock. A client must have connected before this is called, since nothing here wakes a waiting
    // accept().
    thread_.join();
    // Leaves a joinable thread behind, because the destructor joins again and join() on a thread
    // already joined throws.
    thread_ = std::thread([] {});
    return got_;
  }

 private:
  void Serve() {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // Sends one answer with CR LF and tells whether all of it was written. A false result ends the
    // chain of && below.
    auto say = [fd](const std::string& line) {
      std::string l = line + "\r\n";
      return write(fd, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    };
    std::string pending;
    // Takes the next CR LF line from the connection, without its ending, and records it in got_
    // with LF. Bytes read past the line stay in pending for the next call, so it does not matter
    // how the client's writes are split or joined. It returns false at end of input or on an
    // error, and an unfinished last line is then not recorded.
    auto line = [&](std::string* out) {
      for (;;) {
        std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
          *out = pending.substr(0, end);
          pending.erase(0, end + 2);
          got_ += *out + "\n";
          return true;
        }
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
      }
    };
    std::string l;
    if (greeting_.empty()) {
      // Reads without answering until the client gives up, which lets the client's own time limit
      // be tested.
      while (line(&l)) {
      }
    } else if (say(greeting_) && greeting_[0] == '2' && line(&l) && say(to_ihave_) && to_ihave_.starts_with("335")) {
      // Reads the article up to the lone ".". A body line "." arrives doubled as "..", so it does
      // not end the article early.
      while (line(&l) && l != ".") {
      }
      say(to_article_);
    }
    // Reached after each branch, including refusals such as 502 or 435: it records what the client
    // still sends, answers QUIT, and keeps the connection open until the client closes it.
    while (line(&l)) {
      if (l == "QUIT") say("205 bye");
    }
    close(fd);
  }

  std::string greeting_, to_ihave_, to_article_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string got_;
};

// kDelivered with a Message-ID, which IHAVE needs to offer an article. 13 is the length of "NPath:
// guest\n", so the new line goes right after Path and the body has eleven lines. kDelivered is
// defined earlier in the same source, so it is already initialized here.
const std::string kWithId = [] {
  std::string s = kDelivered;
  s.replace(s.find("NPath: guest\n"), 13, "NPath: guest\nNMessage-ID: <1.2@gw.site.example>\n");
  return s;
}();

}  // namespace

// The news server's own answer decides what the transport hears: taken or
// had already (0), try later (75), refused for good (65, the bounce gives the
// server's reason), this host not allowed (69).
TEST_F(ReceiveTest, TheNewsServersAnswerToIhaveDecidesTheStatus) {
  const std::string id = "<1.2@gw.site.example>";
  struct Case {
    std::string greeting, to_ihave, to_article;
    int status;
    std::string said;  // after "tavorin-receive: the news server at 127.0.0.1:<port> "
  } cases[] = {
      {"200 ready", "335 send it", "235 thanks", 0, ""},
      {"201 ready, no posting", "335 send it", "235 thanks", 0, ""},
      {"200 ready", "435 Duplicate", "", 0, "has " + id + " already: 435 Duplicate"},
      {"200 ready", "436 Retry later", "", 75, "did not take " + id + ": 436 Retry later; the transport tries again later"},
      {"200 ready", "335 send it", "437 Unwanted distribution \"local\"", 65,
       "refused " + id + ": 437 Unwanted distribution \"local\""},
      {"200 ready", "335 send it", "436 Can't write history", 75,
       "did not take " + id + ": 436 Can't write history; the transport tries again later"},
      {"502 You have no permission to talk", "", "", 69,
       "does not take articles from this host: 502 You have no permission to talk"},
      {"400 throttled", "", "", 75, "did not take " + id + ": 400 throttled; the transport tries again later"},
      {"200 ready", "480 Authentication required", "", 69,
       "does not take articles from this host: 480 Authentication required"},
      // Not an answer IHAVE may get before the article: the article was never sent.
      {"200 ready", "235 thanks", "", 75,
       "did not take " + id + ": an answer to IHAVE does not allow: 235 thanks; the transport tries again later"},
      {"200 ready", "335 send it", "335 send it", 75,
       "did not take " + id + ": an answer after the article does not allow: 335 send it; the transport tries again later"},
      // A server's control bytes reach the bounce escaped.
      {"200 ready", "335 send it", "437 \x1b[2J\x07" "bad\xff", 65, "refused " + id + ": 437 \\x1b[2J\\x07bad\\xff"},
      {"200 ready", "what?", "", 75,
       "did not take " + id + ": an answer that is no NNTP reply: what?; the transport tries again later"},
      {"", "", "", 75,
       "did not take " + id + ": no greeting from the news server: timed out; the transport tries again later"},
  };
  // Each case needs its own server, as one object serves a single connection. The limit of one
  // second is there for the silent server and keeps that case short.
  for (const Case& c : cases) {
    ScriptedNewsServer server(c.greeting, c.to_ihave, c.to_article);
    ToolResult r = Receive(kWithId, {"--server", "127.0.0.1:" + server.port(), "--timeout", "1"});
    EXPECT_EQ(r.status, c.status) << c.greeting << " " << c.to_ihave << " " << c.to_article;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.said.empty() ? "" : "tavorin-receive: the news server at 127.0.0.1:" + server.port() + " " + c.said + "\n");
    const std::string got = server.Got();
    // Without a 335 the article must not be sent, not even after a 235 that looks like success.
    if (!c.to_ihave.starts_with("335")) {
      EXPECT_EQ(got.find("Path: guest"), std::string::npos) << got;
    } else {
      // The article dot-stuffed, with CR LF (the server's reader strips it), ended by ".".
      EXPECT_EQ(got, "IHAVE " + id + "\n" + [] {
                  std::string a = kArticle;
                  a.replace(a.find("Path: guest\n"), 12, "Path: guest\nMessage-ID: <1.2@gw.site.example>\n");
                  // The last body line is "." and must go out as "..", or the server would take it
                  // for the end of the article. rfind picks that final line; the ".\n" appended
                  // after it is the real end.
                  a.replace(a.rfind(".\n"), 2, "..\n");
                  return a;
                }() + ".\nQUIT\n");
    }
  }
  EXPECT_TRUE(Fed().empty());
}

TEST_F(ReceiveTest, TheServerIsFoundFromInnsConfigurationAndAMissingOneIsTriedLater) {
  ScriptedNewsServer server("200 ready", "335 send it", "235 thanks");
  // The quoted value, the tab after "port:" and the comment line check that the parser copes with
  // the ways such a file is written.
  site.Write("inn.conf", "# INN's settings\nserver: \"127.0.0.1\"\nport:\t" + server.port() + "\n");
  ToolRun run;
  run.binary = run.argv0 = TAVORIN_RECEIVE_BINARY;
  // PATH leads to the fake rnews, and run.args stays empty, so nothing on the command line picks a
  // server. Fed() being empty then shows that the server in inn.conf was preferred over an rnews
  // that was at hand.
  run.env = {{"PATH", site.Path("bin")}, {"INNCONF", site.Path("inn.conf")}};
  run.input = kWithId;
  ToolResult r = site.Run(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(server.Got().starts_with("IHAVE <1.2@gw.site.example>\n"));
  EXPECT_TRUE(Fed().empty()) << "rnews is for a site without a news server to ask";

  // Nothing listens there: the transport keeps the message.
  const std::string closed = [] {
    // Finds a port where nobody listens: binding to port 0 lets the kernel choose a free one,
    // getsockname() writes it into addr, and closing the socket gives it up. A connection to it is
    // then refused at once.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return std::to_string(ntohs(addr.sin_port));
  }();
  site.Write("inn.conf", "server: 127.0.0.1\nport: " + closed + "\n");
  run.args = {"--timeout", "5"};
  r = site.Run(run);
  EXPECT_EQ(r.status, 75);
  EXPECT_NE(r.err.find("cannot connect to 127.0.0.1 port " + closed + ": Connection refused"), std::string::npos)
      << r.err;

  // Without a Message-ID there is nothing to offer.
  r = Receive(kDelivered, {"--server", "127.0.0.1:" + server.port()});
  EXPECT_EQ(r.status, 65);
  EXPECT_EQ(r.err, "tavorin-receive: the article has no usable Message-ID; nothing fed\n");
}

TEST_F(ReceiveTest, AnRnewsThatNeverEndsIsKilledAtTheTimeLimit) {
  // The script reads all its input first, so the feeding itself succeeds and the wait for the exit
  // is what runs out. exec makes sleep the very process that was started; as a child of the shell
  // it would outlive the kill.
  site.Write("bin/hang", "#!/bin/sh\ncat >/dev/null\nexec sleep 1000\n");
  chmod(site.Path("bin/hang").c_str(), 0755);
  ToolResult r = Receive(kDelivered, {"--rnews", site.Path("bin/hang"), "--timeout=1"});
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "tavorin-receive: " + site.Path("bin/hang") + " did not finish within 1 seconds and was killed\n");
}

// A site-addressed command the news server leaves alone also goes to the news
// administrator, through sendmail, in UTF-8; other commands do not, and
// --no-notify turns it off.
TEST_F(ReceiveTest, AnAddmeTheServerTookIsToldToTheNewsAdministrator) {
  // Stores its arguments one per line in mail.args and the mail itself in mail.in, so the tests
  // can check both how sendmail was called and what it was told.
  site.Write("bin/sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../mail.args\"\n"
                             "cat > \"$(dirname \"$0\")/../mail.in\"\n");
  chmod(site.Path("bin/sendmail").c_str(), 0755);
  std::string addme = kWithId;
  // 29 is the length of "NControl: newgroup local.test" without its newline. That newline stays
  // and ends the added NFrom line.
  addme.replace(addme.find("NControl: newgroup local.test"), 29,
                "NControl: addme local.test\nNFrom: guest@gw.site.example (=?ISO-2022-JP?B?GyRCOzNFRCEhQkBPOhsoSg==?=)");
  struct Case {
    std::string message;
    std::vector<std::string> extra;
    std::string args;  // empty: no mail
  } cases[] = {
      {addme, {}, "-oi\n--\nusenet\n"},
      {addme, {"--notify", "news-admin@peer.example"}, "-oi\n--\nnews-admin@peer.example\n"},
      {addme, {"--no-notify"}, ""},
      {kWithId, {}, ""},  // a newgroup: the server carries it out
  };
  for (const Case& c : cases) {
    // Files left from the case before would hide that no mail was sent in this one.
    site.Remove("mail.args");
    site.Remove("mail.in");
    ScriptedNewsServer server("200 ready", "335 send it", "235 thanks");
    std::vector<std::string> args = {"--server", "127.0.0.1:" + server.port(), "--sendmail", site.Path("bin/sendmail")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolResult r = Receive(c.message, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    if (c.args.empty()) {
      EXPECT_FALSE(site.Exists("mail.args"));
      continue;
    }
    // -oi keeps sendmail from ending the mail at a line with a single ".", which this article has.
    // The "--" ends the options, so the address cannot be read as one. Without --notify the notice
    // goes to usenet.
    EXPECT_EQ(site.Read("mail.args"), c.args);
    const std::string mail = site.Read("mail.in");
    EXPECT_NE(mail.find("Subject: addme from gw.site.example needs a person\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Control:    addme local.test\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("From:       guest@gw.site.example (山田　太郎)\n"), std::string::npos) << mail;
    // The body's ISO-2022-JP bytes, like the encoded name in From, must arrive as UTF-8 to match
    // the charset in Content-Type.
    EXPECT_NE(mail.find("local.test\tテスト\n"), std::string::npos) << mail;
  }
  // A notice that cannot be sent is said, and the article stays taken.
  ScriptedNewsServer server("200 ready", "335 send it", "235 thanks");
  // The status must stay 0: the server has the article, and a failure code would make the
  // transport deliver or bounce mail that was already dealt with.
  ToolResult r = Receive(addme, {"--server", "127.0.0.1:" + server.port(), "--sendmail", site.Path("none")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tavorin-receive: the addme was fed, but the notice to usenet was not sent: " + site.Path("none") +
                       " cannot be run: No such file or directory\n");
}

// Each article leaves one line in the system log (facility news, tag
// tavorin-receive) with the news server's answer.
TEST_F(ReceiveTest, EachArticleLeavesOneLineInTheSystemLog) {
  // The socket must exist before tavorin-receive runs, since it is told where to log through
  // TAVORIN_LOG_SOCKET.
  LogSocket log(site.Path("log"));
  ASSERT_TRUE(log.bound());
  for (const char* answer : {"235 thanks", "437 Unwanted distribution \"local\""}) {
    ScriptedNewsServer server("200 ready", "335 send it", answer);
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_RECEIVE_BINARY;
    run.args = {"--server", "127.0.0.1:" + server.port()};
    run.env = {{"PATH", "/usr/bin:/bin"}, {"TAVORIN_LOG_SOCKET", log.path()}};
    run.input = kWithId;
    site.Run(run);
    const std::vector<std::string> lines = log.Lines();
    // The second round expects one line as well, so Lines() has to return just what came in since
    // the last call.
    ASSERT_EQ(lines.size(), 1u) << answer;
    // 62 is 7 * 8 + 6: facility news is 7 and severity info is 6. The sender is "-" because the
    // article has no From line of its own; the one in the mail header around it is not used.
    EXPECT_EQ(lines[0], "<62>tavorin-receive: <1.2@gw.site.example> newgroup from -: news server at 127.0.0.1:" +
                            server.port() + ": " + answer);
  }
}

// Mail that would unwrap to more than the server's maxartsize is refused as
// it is read, with the limit named; an article a server would misread is
// refused with one line; nothing is fed either way.
TEST_F(ReceiveTest, TooLargeOrMisleadingArticlesAreRefusedBeforeAnythingIsFed) {
  // kWithId unwraps to about 250 bytes, so the later cases stay under 400 and fail for their own
  // reasons, not for their size.
  site.Write("inn.conf", "maxartsize: 400\n");
  std::string large = kWithId;
  // Adds 790 bytes of unwrapped text, which passes the limit after several ordinary lines.
  for (int i = 0; i < 20; ++i) large += "Nline " + std::to_string(i) + " of a body longer than the limit\n";
  // One line of 100000 bytes with no line end: the limit has to act inside a line, not just when a
  // line is complete.
  std::string one_long_line = kWithId + "N" + std::string(100000, 'x');
  struct Case {
    // The NUL case gives its length, 7, explicitly, because a string built from the bare literal
    // would stop at the NUL. kWithId has eleven body lines, so the bad line is number 12.
    std::string message, said;
  } cases[] = {
      {large, "the article is larger than 400 bytes, the largest this site's news server takes (maxartsize in "
              "inn.conf); nothing fed"},
      {one_long_line, "the article is larger than 400 bytes, the largest this site's news server takes (maxartsize in "
                      "inn.conf); nothing fed"},
      {kWithId + std::string("Na \0 b\n", 7),
       "not a news article in news-by-mail form: body line 12 holds a NUL byte; nothing fed"},
      {kWithId + "Nbare\rcr\n",
       "not a news article in news-by-mail form: body line 12 holds a carriage return without a line feed; nothing fed"},
      {[] {
         std::string s = kWithId;
         // The new ID goes in front of the one kWithId already has, which gives the article two
         // different ones.
         s.replace(s.find("NPath: guest\n"), 13, "NPath: guest\nNMessage-ID: <other@gw.site.example>\n");
         return s;
       }(),
       "not a news article in news-by-mail form: the article has two Message-ID lines; nothing fed"},
  };
  for (const Case& c : cases) {
    ToolRun run;
    run.binary = run.argv0 = TAVORIN_RECEIVE_BINARY;
    run.args = {"--rnews", site.Path("bin/rnews")};
    // The size limit comes from inn.conf even though the article is meant for rnews. Receive()
    // passes no INNCONF, hence the run built by hand.
    run.env = {{"PATH", "/usr/bin:/bin"}, {"INNCONF", site.Path("inn.conf")}};
    run.input = c.message;
    ToolResult r = site.Run(run);
    EXPECT_EQ(r.status, 65) << c.said;
    EXPECT_EQ(r.err, "tavorin-receive: " + c.said + "\n");
  }
  EXPECT_TRUE(Fed().empty());
}

// --server nntps:// is TLS with the certificate checked against --ca, and
// --auth's password goes only over it.
TEST_F(ReceiveTest, AnNntpsServerIsFedOverVerifiedTlsWithThePasswordFile) {
  const TestCertificates& certs = MadeTestCertificates();
  // Without certificates there is nothing to check TLS with, so the test is skipped and gives the
  // reason.
  if (!certs.made) SKIP_PROMISE(certs.why);
  // The fields are host, user and password, as the AUTHINFO lines expected below show; the host is
  // the one named in --server.
  site.Write("passwd.nntp", "localhost:feeder:pw\n");
  chmod(site.Path("passwd.nntp").c_str(), 0600);
  {
    TlsTestServer server({TlsTestServer::kTlsFromStart});
    ToolResult r = Receive(kWithId, {"--server", "nntps://localhost:" + server.port(), "--ca", certs.ca, "--auth",
                                     site.Path("passwd.nntp")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string got = server.TlsGot();
    EXPECT_TRUE(got.starts_with("AUTHINFO USER feeder\nAUTHINFO PASS pw\nIHAVE <1.2@gw.site.example>\n")) << got;
  }
  {
    // This server shows a certificate for another host name. The connection must fail in the
    // handshake, before any news command, so the server has read nothing. 75 keeps the mail queued
    // until the certificate is put right.
    TlsTestServer server({TlsTestServer::kTlsFromStart, "other"});
    ToolResult r = Receive(kWithId, {"--server", "nntps://localhost:" + server.port(), "--ca", certs.ca});
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(r.err, "tavorin-receive: the news server at localhost:" + server.port() +
                         " did not take <1.2@gw.site.example>: TLS with localhost port " + server.port() +
                         " failed: certificate verify failed: hostname mismatch; the transport tries again later\n");
    EXPECT_EQ(server.TlsGot(), "");
  }
  // A bare HOST:PORT means a connection without TLS, so a password file with it is refused as a
  // usage error instead of sending the password in the clear.
  ToolResult r = Receive(kWithId, {"--server", "127.0.0.1:119", "--auth", site.Path("passwd.nntp")});
  EXPECT_EQ(r.status, 64);
  // Compares the first line alone, newline included; the usage line after it is checked by its
  // ending.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "tavorin-receive: --ca and --auth need a TLS server: --server nntps://HOST[:PORT] or nntp://HOST[:PORT]\n");
  EXPECT_TRUE(r.err.ends_with("[--sendmail PATH]\n")) << r.err;  // then the usage line, as for every refusal
}
