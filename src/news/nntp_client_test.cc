/*
 * Checks the news client against servers that answer from a script: a plain loopback server
 * defined here, and a TLS test server for the secured routes. Expect plays each list of replies to
 * one kind of offer, then compares the verdict, the reply text and whether the whole article
 * arrived. What the plain server received is read only after the client has closed its connection,
 * because Got waits for a thread that reads until then. The TLS cases compare what arrived before
 * the handshake with what arrived inside it.
 */
#include "news/nntp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/skip.h"
#include "support/tls_test_server.h"
#include "support/loopback_listener.h"

namespace {

// A news server on 127.0.0.1 for one connection that answers from a list:
// the greeting, then one reply for each command; after a reply starting with
// 335 or 340, and after a TAKETHIS line, it reads the article up to "." first.
// When the list is used up it says nothing more. It records every line it got.
class ListNewsServer {
 public:
  // The listener and its port are ready before the thread starts, so Server() can be used at once.
  // The thread starts in the body, when all members, even got_ declared after it, are already
  // built.
  explicit ListNewsServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    unsigned short port = 0;
    listener_ = ListenOnLoopback(&port);
    port_ = std::to_string(port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes an accept that still waits because no client ever came; without it the join
  // would hang. The listener is closed only after the join, since the thread may still be using
  // it.
  ~ListNewsServer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  NntpServer Server() const { return {"127.0.0.1", port_, NntpSecurity::kPlain, ""}; }
  // What the client sent, once it has gone.
  std::string Got() {
    // got_ has no lock: the join is what makes reading it correct. It returns only when the client
    // has closed the connection, so calling Got while a client is still open would block.
    if (thread_.joinable()) thread_.join();
    return got_;
  }

 private:
  void Serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::string pending;
    // Takes the next CR LF line out of pending and reads more only when none is complete, since
    // one read may bring several lines or half of one. At the end of the connection it returns
    // false, and an unfinished last line is not recorded.
    auto line = [&](std::string* out) {
      for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
          *out = pending.substr(0, end);
          pending.erase(0, end + 2);
          got_ += *out + "\n";
          return true;
        }
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
      }
    };
    // Only a line that is exactly "." ends the article, so a stuffed "..dot" is read on as text.
    // The lines land in got_ through line().
    auto article = [&] {
      std::string l;
      while (line(&l) && l != ".") {
      }
    };
    std::string l;
    bool answers_article = false;
    // Reply 0 is the greeting and waits for nothing. With "200 ready", "335 send it", "235
    // thanks": 200 goes out at once, 335 after the command line, then the article is read and 235
    // follows without waiting for another command.
    for (std::size_t i = 0; i < replies_.size(); ++i) {
      if (i > 0 && !answers_article) {
        if (!line(&l)) break;
        if (l.starts_with("TAKETHIS ")) article();
      }
      const std::string said = replies_[i] + "\r\n";
      if (write(fd, said.data(), said.size()) != static_cast<ssize_t>(said.size())) break;
      answers_article = replies_[i].starts_with("335") || replies_[i].starts_with("340");
      if (answers_article) article();
    }
    // Reading on after the last reply keeps the connection open, so a client still waiting runs
    // into its own time limit ("timed out") instead of a closed connection. Lines that get no
    // reply are recorded too.
    while (line(&l)) {
    }
    close(fd);
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  std::string port_;
  std::thread thread_;
  std::string got_;
};

// The empty line and the body line starting with a dot are the two that a careless sender would
// get wrong.
const char kArticle[] = "Path: x\nMessage-ID: <a@b>\n\n.dot\nbody\n";

// Hands the article over line by line without the LF. The text must end with LF: otherwise find
// gives npos, lf + 1 wraps to 0 and the loop never ends.
bool SendLines(NntpClient& client, std::string* why) {
  std::string_view text = kArticle;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (!client.SendArticleLine(text.substr(0, lf), why)) return false;
    text.remove_prefix(lf + 1);
  }
  return true;
}

// The article as Got shows it: CR LF recorded as LF, ".dot" stuffed to "..dot", and the closing
// "." at the end. Finding all of it proves that the article was sent complete.
const char kSent[] = "Path: x\nMessage-ID: <a@b>\n\n..dot\nbody\n.\n";

struct Case {
  std::vector<std::string> replies;  // after the greeting
  OfferVerdict verdict;
  std::string reply;
  bool article_sent;
};

// Runs each case with a server and a client of its own, so no reply or connection state passes
// from one case to the next.
void Expect(const char* how, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<std::string> replies = {"200 ready"};
    replies.insert(replies.end(), c.replies.begin(), c.replies.end());
    ListNewsServer server(replies);
    Offer offer;
    {
      // The client lives only in this block, because server.Got() below waits until the connection
      // is closed. The limit of one second is also how long each case without a last reply takes.
      NntpClient client(1);
      // A failed ASSERT returns from Expect, so the remaining cases of the list are not run.
      ASSERT_EQ(client.Open(server.Server()).code, 200);
      if (std::string(how) == "IHAVE") offer = OfferByIhave(client, "<a@b>", SendLines);
      if (std::string(how) == "POST") offer = OfferByPost(client, SendLines);
      if (std::string(how) == "CHECK") offer = OfferByStreaming(client, "<a@b>", SendLines);
    }
    std::string trace = how;
    for (const std::string& r : c.replies) trace += " / " + r;
    EXPECT_EQ(offer.verdict, c.verdict) << trace << ": " << offer.reply;
    EXPECT_EQ(offer.reply, c.reply) << trace;
    const std::string got = server.Got();
    // Checks both directions: the article must be there when the server asked for it, and must not
    // be there when the first reply did not allow it.
    EXPECT_EQ(got.find(kSent) != std::string::npos, c.article_sent) << trace << "\n" << got;
  }
}

}  // namespace

using V = OfferVerdict;

// An article counts as taken only on the answer that follows it; a first
// reply the step does not allow (235 to IHAVE, 240 to POST) sends nothing and
// is tried later, never counted as taken.
TEST(NntpOfferTest, EveryReplyToIhaveAtEachStep) {
  // A 240 after the article is the success of another command and does not count here. Only a
  // three-digit code counts, so "2355 long code" is no reply at all rather than a 235. The last
  // case has no reply after the greeting, so the command itself times out.
  Expect("IHAVE", {
      {{"335 send it", "235 thanks"}, V::kTaken, "235 thanks", true},
      {{"335 send it", "436 Can't write history"}, V::kTryLater, "436 Can't write history", true},
      {{"335 send it", "437 Unwanted distribution"}, V::kRefused, "437 Unwanted distribution", true},
      {{"335 send it", "335 again"}, V::kTryLater, "an answer after the article does not allow: 335 again", true},
      {{"335 send it", "240 posted"}, V::kTryLater, "an answer after the article does not allow: 240 posted", true},
      {{"335 send it"}, V::kTryLater, "no answer to the article: timed out", true},
      {{"235 thanks"}, V::kTryLater, "an answer to IHAVE does not allow: 235 thanks", false},
      {{"435 Duplicate"}, V::kHadIt, "435 Duplicate", false},
      {{"436 Retry later"}, V::kTryLater, "436 Retry later", false},
      {{"437 Refused"}, V::kRefused, "437 Refused", false},
      {{"400 throttled"}, V::kTryLater, "400 throttled", false},
      {{"403 internal fault"}, V::kTryLater, "403 internal fault", false},
      {{"480 Authentication required"}, V::kNoPermission, "480 Authentication required", false},
      {{"502 no permission"}, V::kNoPermission, "502 no permission", false},
      {{"500 What?"}, V::kNoPermission, "500 What?", false},
      {{"340 send article"}, V::kTryLater, "an answer to IHAVE does not allow: 340 send article", false},
      {{"what?"}, V::kTryLater, "an answer that is no NNTP reply: what?", false},
      {{"2355 long code"}, V::kTryLater, "an answer that is no NNTP reply: 2355 long code", false},
      {{}, V::kTryLater, "no answer to IHAVE: timed out", false},
  });
}

TEST(NntpOfferTest, EveryReplyToPostAtEachStep) {
  // After a 441 the text decides: "441 435 Duplicate" means the server has the article, while any
  // other text here means a refusal for good.
  Expect("POST", {
      {{"340 send it", "240 posted"}, V::kTaken, "240 posted", true},
      {{"340 send it", "441 435 Duplicate"}, V::kHadIt, "441 435 Duplicate", true},
      {{"340 send it", "441 Article is too old"}, V::kRefused, "441 Article is too old", true},
      {{"340 send it", "235 thanks"}, V::kTryLater, "an answer after the article does not allow: 235 thanks", true},
      {{"340 send it", "400 going down"}, V::kTryLater, "400 going down", true},
      {{"240 posted"}, V::kTryLater, "an answer to POST does not allow: 240 posted", false},
      {{"440 Posting not permitted"}, V::kNoPermission, "440 Posting not permitted", false},
      {{"480 Authentication required"}, V::kNoPermission, "480 Authentication required", false},
  });
}

TEST(NntpOfferTest, EveryReplyToCheckAndTakethisAtEachStep) {
  // A 431 leads to the same verdict at both steps, but it is a proper answer only to CHECK; after
  // TAKETHIS the reply text says that the step does not allow it.
  Expect("CHECK", {
      {{"238 <a@b>", "239 <a@b>"}, V::kTaken, "239 <a@b>", true},
      {{"238 <a@b>", "439 <a@b> refused"}, V::kRefused, "439 <a@b> refused", true},
      {{"238 <a@b>", "431 <a@b>"}, V::kTryLater, "an answer after TAKETHIS does not allow: 431 <a@b>", true},
      {{"438 <a@b>"}, V::kHadIt, "438 <a@b>", false},
      {{"431 <a@b>"}, V::kTryLater, "431 <a@b>", false},
      {{"239 <a@b>"}, V::kTryLater, "an answer to CHECK does not allow: 239 <a@b>", false},
      {{"501 no streaming here"}, V::kNoPermission, "501 no streaming here", false},
  });
}

TEST(NntpClientTest, UnprintableReplyBytesAreShownEscaped) {
  // 19 is the length of the text in bytes, so the two must be changed together. The escape byte,
  // 0x01 and 0xff come out as \xHH, and the backslash is doubled so that it cannot be taken for
  // the start of an escape.
  ListNewsServer server({"200 ready", std::string("437 bad\x1b[2J\x01 \xff\\ end", 19)});
  NntpClient client(2);
  ASSERT_EQ(client.Open(server.Server()).code, 200);
  const Offer offer = OfferByIhave(client, "<a@b>", SendLines);
  EXPECT_EQ(offer.reply, "437 bad\\x1b[2J\\x01 \\xff\\\\ end");
  client.Abandon();
}

TEST(NntpClientTest, CapabilitiesAreReadAndNoCredentialsGoOverPlainText) {
  // The whole capability list with its closing "." is one entry, because the server sends one
  // entry for each command. "ihave" stands in small letters to show that Offers ignores case.
  ListNewsServer server({"200 ready", "101 Capability list:\r\nVERSION 2\r\nihave\r\nSTREAMING\r\n.", "205 bye"});
  NntpClient client(2);
  ASSERT_EQ(client.Open(server.Server()).code, 200);
  EXPECT_EQ(client.Capabilities().code, 101);
  EXPECT_TRUE(client.Offers("STREAMING"));
  EXPECT_TRUE(client.Offers("IHAVE"));
  EXPECT_FALSE(client.Offers("READER"));
  const NntpReply auth = client.Authenticate("user", "secret");
  EXPECT_TRUE(auth.broken);
  EXPECT_EQ(auth.text, "credentials are never sent without TLS");
  client.Quit();
  client.Abandon();
  // No AUTHINFO line between the two commands: the refusal came before anything was sent.
  EXPECT_EQ(server.Got(), "CAPABILITIES\nQUIT\n");
}

// An article whose reading breaks off is not ended with "." (the server would
// take the half for the whole): the connection is dropped instead.
TEST(NntpClientTest, AnArticleThatBreaksOffIsNeverEnded) {
  // The 235 is there for a client that wrongly sends the "." line: it would get it as its answer
  // and report the article as taken.
  ListNewsServer server({"200 ready", "335 send it", "235 thanks"});
  NntpClient client(2);
  ASSERT_EQ(client.Open(server.Server()).code, 200);
  const Offer offer = OfferByIhave(client, "<a@b>", [](NntpClient& c, std::string* why) {
    c.SendArticleLine("Path: x", why);
    *why = "read error";
    return false;
  });
  EXPECT_EQ(offer.verdict, OfferVerdict::kTryLater);
  EXPECT_EQ(offer.reply, "the article's transfer broke off: read error");
  client.Abandon();
  // The single line handed over had not left the client when the transfer broke off, so only the
  // command arrived.
  EXPECT_EQ(server.Got(), "IHAVE <a@b>\n");
}

// On a STARTTLS route nothing but CAPABILITIES and STARTTLS goes before the
// handshake, even though the server offers AUTHINFO there; the credentials
// go only over TLS.
TEST(NntpClientTlsTest, StartTlsSendsNothingElseBeforeTheHandshake) {
  const TestCertificates& certs = MadeTestCertificates();
  if (!certs.made) SKIP_PROMISE(certs.why);
  TlsTestServer server({TlsTestServer::kStartTls});
  {
    NntpClient client(5);
    const NntpReply greeting = client.Open({"localhost", server.port(), NntpSecurity::kStartTls, certs.ca});
    ASSERT_EQ(greeting.code, 200) << greeting.text;
    EXPECT_TRUE(client.secure());
    EXPECT_EQ(client.Authenticate("maint", "secret").code, 281);
    client.Quit();
  }
  // The two records are kept apart, so an AUTHINFO line sent too early would show up in the plain
  // one.
  EXPECT_EQ(server.PlainGot(), "CAPABILITIES\nSTARTTLS\n");
  EXPECT_EQ(server.TlsGot(), "AUTHINFO USER maint\nAUTHINFO PASS secret\nQUIT\n");
}

TEST(NntpClientTlsTest, AStartTlsRouteWithoutTlsSendsNothingMore) {
  const TestCertificates& certs = MadeTestCertificates();
  if (!certs.made) SKIP_PROMISE(certs.why);
  // Three ways to fail: STARTTLS is not offered, so it is not even asked for; a reply comes in
  // plain text ahead of the handshake, here a 281 that could pass for the answer to a later
  // AUTHINFO; the certificate is for another name.
  struct Case {
    TlsTestServer::Script script;
    std::string why;
    std::string plain_got;
  } cases[] = {
      {{TlsTestServer::kStartTls, "good", false, ""}, "the server does not offer STARTTLS", "CAPABILITIES\n"},
      {{TlsTestServer::kStartTls, "good", true, "281 injected\r\n"},
       "the server sent more before the TLS handshake than it was asked for", "CAPABILITIES\nSTARTTLS\n"},
      {{TlsTestServer::kStartTls, "other", true, ""}, "certificate verify failed: hostname mismatch",
       "CAPABILITIES\nSTARTTLS\n"},
  };
  for (const Case& c : cases) {
    TlsTestServer server(c.script);
    {
      NntpClient client(5);
      const NntpReply greeting = client.Open({"localhost", server.port(), NntpSecurity::kStartTls, certs.ca});
      EXPECT_TRUE(greeting.broken && greeting.tls_failed) << greeting.text;
      EXPECT_EQ(greeting.text, "TLS with localhost port " + server.port() + " failed: " + c.why);
      // Neither this call nor Quit may put a line on the failed connection; the exact comparison
      // with plain_got below would show it.
      EXPECT_TRUE(client.Authenticate("maint", "secret").broken);
      client.Quit();
    }
    EXPECT_EQ(server.PlainGot(), c.plain_got) << c.why;
    EXPECT_EQ(server.TlsGot(), "") << c.why;
  }
}

TEST(NntpClientTlsTest, AnNntpsRouteIsTlsFromTheFirstByte) {
  const TestCertificates& certs = MadeTestCertificates();
  if (!certs.made) SKIP_PROMISE(certs.why);
  TlsTestServer server({TlsTestServer::kTlsFromStart});
  {
    NntpClient client(5);
    // The host is an IP address here, and the certificate check has to accept that as well.
    ASSERT_EQ(client.Open({"127.0.0.1", server.port(), NntpSecurity::kTls, certs.ca}).code, 200);
    EXPECT_EQ(client.Capabilities().code, 101);
    EXPECT_TRUE(client.Offers("READER"));
    client.Quit();
  }
  EXPECT_TRUE(server.handshake_done());
  EXPECT_EQ(server.PlainGot(), "");
  EXPECT_EQ(server.TlsGot(), "CAPABILITIES\nQUIT\n");
}
