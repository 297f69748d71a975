/*
 * Runs TlsStream against a local test server and compares both the outcome and the exact reason.
 * The Connect helper plays one short session, from connecting through the handshake and greeting
 * to QUIT, and folds the result into an Attempt. The tests then ask the server what it received,
 * to see that a refused session carried no command.
 */
#include "os/tls_stream.h"

#include <gtest/gtest.h>

#include "support/skip.h"
#include "support/tls_test_server.h"

namespace {

struct Attempt {
  bool started;
  std::string why;
};

Attempt Connect(TlsTestServer& server, const std::string& host, const std::string& ca) {
  TlsStream stream(5);
  std::string why;
  if (!stream.Connect("127.0.0.1", server.port(), &why)) return {false, "connect: " + why};
  if (!stream.StartTls(host, ca, &why)) return {false, why};
  std::string line;
  if (!stream.ReadLine(512, &line, &why) || line != "200 ready") return {false, "greeting: " + line + why};
  if (!stream.Send("QUIT\r\n", &why)) return {false, "send: " + why};
  return {true, ""};
}

}  // namespace

// The certificate is checked against the CA given (or the system's store),
// for the name the route uses (an address as an address); each failure is
// one line with the library's reason, and nothing goes over the connection.
TEST(TlsStreamTest, OnlyAServerWithAValidCertificateForTheNameIsSpokenTo) {
  const TestCertificates& certs = MadeTestCertificates();
  if (!certs.made) SKIP_PROMISE(certs.why);
  struct Case {
    std::string cert, host, ca;
    std::string why;  // empty: started
  } cases[] = {
      {"good", "localhost", certs.ca, ""},
      {"good", "127.0.0.1", certs.ca, ""},
      {"other", "localhost", certs.ca, "certificate verify failed: hostname mismatch"},
      {"other", "127.0.0.1", certs.ca, "certificate verify failed: IP address mismatch"},
      {"good", "127.0.0.2", certs.ca, "certificate verify failed: IP address mismatch"},
      {"stranger", "localhost", certs.ca, "certificate verify failed: unable to get local issuer certificate"},
      {"expired", "localhost", certs.ca, "certificate verify failed: certificate has expired"},
      {"good", "localhost", "", "certificate verify failed: unable to get local issuer certificate"},
  };
  // Each case gets its own server, so what TlsGot returns belongs to that attempt alone.
  for (const Case& c : cases) {
    TlsTestServer server({TlsTestServer::kTlsFromStart, c.cert});
    const Attempt a = Connect(server, c.host, c.ca);
    EXPECT_EQ(a.started, c.why.empty()) << c.cert << " " << c.host << ": " << a.why;
    EXPECT_EQ(a.why, c.why) << c.cert << " " << c.host;
    EXPECT_EQ(server.TlsGot(), c.why.empty() ? "QUIT\n" : "") << c.cert << " " << c.host;
  }
}

TEST(TlsStreamTest, APlainServerOnTheTlsPortIsRefusedWithTheLibrarysReason) {
  const TestCertificates& certs = MadeTestCertificates();
  if (!certs.made) SKIP_PROMISE(certs.why);
  TlsTestServer server({TlsTestServer::kPlain});
  const Attempt a = Connect(server, "localhost", certs.ca);
  EXPECT_FALSE(a.started);
  // OpenSSL reads the plain server's text as the header of a TLS record, and the version field
  // there makes no sense.
  EXPECT_EQ(a.why, "wrong version number");
  // The opening bytes of the handshake may well reach the plain server, so the test looks for the
  // command instead of expecting nothing.
  EXPECT_EQ(server.PlainGot().find("QUIT"), std::string::npos);
}

TEST(TlsStreamTest, ACaBundleThatCannotBeLoadedIsSaid) {
  TlsTestServer server({TlsTestServer::kTlsFromStart});
  // StartTls stops at loading the bundle, before any handshake. Only the start of the message is
  // compared, as the rest is the library's wording.
  const Attempt a = Connect(server, "localhost", "/nonexistent/ca.pem");
  EXPECT_FALSE(a.started);
  EXPECT_TRUE(a.why.starts_with("cannot load the certificates of /nonexistent/ca.pem: ")) << a.why;
}
