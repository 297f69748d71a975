// Test support: a private CA and server certificates made with the openssl
// command (once per test process), and a news server on 127.0.0.1 for one
// connection that speaks TLS from the first byte, after STARTTLS, or not at
// all, recording what it got before and after the handshake.
#pragma once
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

// Where the generated files lie and whether they can be used: check made first, as the paths mean
// something only when it is true.
struct TestCertificates {
  bool made = false;
  std::string why;  // when not made
  std::string dir;
  std::string ca;   // the private CA's certificate
  std::string Cert(const std::string& name) const { return dir + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return dir + "/" + name + ".key"; }
};

// Certificates "good" (localhost, 127.0.0.1), "other" (other.example),
// "expired" (localhost, ended in 2020), all from the CA; "stranger" (localhost)
// from a CA nobody trusts.
inline const TestCertificates& MadeTestCertificates() {
  // The static's initializer runs once even when threads race to it, and its outcome is kept:
  // after a failure each later call returns the same unmade result.
  static const TestCertificates made = [] {
    TestCertificates c;
    char pattern[] = "/tmp/tavorin-certs-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      c.why = "mkdtemp failed";
      return c;
    }
    c.dir = pattern;
    c.ca = c.dir + "/ca.pem";
    if (std::system("command -v openssl >/dev/null && command -v faketime >/dev/null") != 0) {
      c.why = "openssl or faketime is not installed (scripts/install-deps)";
      return c;
    }
    const std::string d = c.dir;
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // In leaf, $1 is the file name, $2 the common name, $3 the alternative names, $4 the signing
    // CA and $5 an optional command put before the signing. $5 is unquoted so that it vanishes
    // when absent and splits into command and argument for "expired", whose 30 days therefore
    // start on 2020-01-01. set -e makes a failing step show in the exit status tested below.
    std::string script = "set -e; cd '" + d + "'\n"
        "ca() { openssl req -x509 " + key + " -keyout $1.key -out $1.pem -days 30 -subj \"/CN=$1\" "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null; }\n"
        "leaf() { openssl req " + key + " -keyout $1.key -out $1.csr -subj \"/CN=$2\" 2>/dev/null;"
        " printf 'subjectAltName=%s\\n' \"$3\" > $1.ext;"
        " $5 openssl x509 -req -in $1.csr -CA $4.pem -CAkey $4.key -CAcreateserial -days 30 -out $1.pem"
        " -extfile $1.ext 2>/dev/null; }\n"
        "ca ca; ca strangers\n"
        "leaf good localhost DNS:localhost,IP:127.0.0.1 ca\n"
        "leaf other other.example DNS:other.example ca\n"
        "leaf stranger localhost DNS:localhost,IP:127.0.0.1 strangers\n"
        "leaf expired localhost DNS:localhost,IP:127.0.0.1 ca 'faketime 2020-01-01'\n";
    const std::string file = d + "/make.sh";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) return c;
    std::fputs(script.c_str(), f);
    std::fclose(f);
    if (std::system(("sh '" + file + "'").c_str()) != 0) {
      c.why = "openssl could not make the test certificates";
      return c;
    }
    c.made = true;
    return c;
  }();
  return made;
}

// Serves one client on a thread of its own, following a Script that fixes the answers. The thread
// writes the records without a lock, so each getter joins it first; a getter called while the
// client is still connected waits until the session ends.
class TlsTestServer {
 public:
  enum Mode { kTlsFromStart, kStartTls, kPlain };
  struct Script {
    Mode mode = kTlsFromStart;
    std::string cert = "good";
    // Governs only the capability list; whether the STARTTLS command is honoured depends on mode.
    bool offer_starttls = true;
    std::string after_382;  // bytes sent with the 382, before the handshake
    std::string to_article = "235 thanks";  // the answer after an article (IHAVE, POST)
    std::string to_password = "281 Authentication succeeded";
    bool record_articles = true;  // false: an article's lines are read, not kept
  };

  explicit TlsTestServer(Script script) : script_(std::move(script)) {
    unsigned short port = 0;
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept has not been reached.
    listener_ = ListenOnLoopback(&port);
    port_ = std::to_string(port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsTestServer() {
    // Wakes a thread still blocked in accept because no client came; without it the join would
    // wait forever.
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  const std::string& port() const { return port_; }
  // Once the client has gone: the lines before and after the handshake.
  std::string PlainGot() {
    if (thread_.joinable()) thread_.join();
    return plain_got_;
  }
  std::string TlsGot() {
    if (thread_.joinable()) thread_.join();
    return tls_got_;
  }
  // The lines of every article it took, once the client has gone.
  std::size_t ArticleLines() {
    if (thread_.joinable()) thread_.join();
    return article_lines_;
  }
  bool handshake_done() {
    if (thread_.joinable()) thread_.join();
    return handshake_done_;
  }

 private:
  bool Say(const std::string& text) {
    // ssl_ is the switch between the two transports: null means plain text, and it is set only
    // after a completed handshake.
    if (ssl_ != nullptr) return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) > 0;
    return write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Takes the next line, without its CR LF, from pending_, reading more only when no full line is
  // there. If one read brings "QUIT", CR LF and "x", the call gives "QUIT" and leaves "x" for the
  // next. False means the connection ended or failed.
  bool Line(std::string* out) {
    for (;;) {
      const std::size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        *out = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        // The IHAVE or POST line itself is kept in any case, as in_article_ is set after it was
        // read; the closing dot is treated as part of the article.
        if (!in_article_ || script_.record_articles) (ssl_ != nullptr ? tls_got_ : plain_got_) += *out + "\n";
        return true;
      }
      char chunk[4096];
      const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Loads the scripted certificate and accepts TLS on the open connection. On failure ssl_ stays
  // null and the caller ends the session; ctx_ is left for Serve to free.
  bool Handshake() {
    const TestCertificates& certs = MadeTestCertificates();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx_, certs.Cert(script_.cert).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, certs.Key(script_.cert).c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd_);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return false;
    }
    ssl_ = ssl;
    handshake_done_ = true;
    return true;
  }
  void Serve() {
    fd_ = accept(listener_, nullptr, nullptr);
    if (fd_ < 0) return;
    // With TLS from the start the handshake comes before the greeting, so a failed one means no
    // 200 is sent.
    bool go_on = script_.mode != kTlsFromStart || Handshake();
    if (go_on) go_on = Say("200 ready\r\n");
    std::string l;
    while (go_on && Line(&l)) {
      if (l == "CAPABILITIES") {
        go_on = Say(std::string("101 Capability list:\r\nVERSION 2\r\nREADER\r\nIHAVE\r\nAUTHINFO USER\r\n") +
                    (script_.offer_starttls && ssl_ == nullptr ? "STARTTLS\r\n" : "") + ".\r\n");
      } else if (l == "STARTTLS" && script_.mode == kStartTls && ssl_ == nullptr) {
        // The extra bytes go out in the same write as the 382, in plain text, so a client can
        // receive both in one read.
        go_on = Say("382 Continue with TLS negotiation\r\n" + script_.after_382) && Handshake();
      } else if (l.starts_with("AUTHINFO USER")) {
        go_on = Say("381 Enter password\r\n");
      } else if (l.starts_with("AUTHINFO PASS")) {
        go_on = Say(script_.to_password + "\r\n");
      } else if (l.starts_with("IHAVE ") || l == "POST") {
        // Reads up to the line holding a lone dot, which is not counted: "a", "b", "." adds 2 to
        // article_lines_. Doubled leading dots are recorded as sent.
        go_on = Say(l == "POST" ? "340 send article\r\n" : "335 send it\r\n");
        in_article_ = true;
        while (go_on && Line(&l) && l != ".") ++article_lines_;
        in_article_ = false;
        if (go_on) go_on = Say(script_.to_article + "\r\n");
      } else if (l == "QUIT") {
        Say("205 bye\r\n");
        break;
      } else {
        go_on = Say("500 What?\r\n");
      }
    }
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ssl_ = nullptr;
    close(fd_);
  }

  Script script_;
  int listener_ = -1;
  int fd_ = -1;
  std::string port_;
  std::thread thread_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool handshake_done_ = false;
  bool in_article_ = false;
  std::size_t article_lines_ = 0;
  // pending_ holds bytes received but not yet handed out as lines; the other two collect lines,
  // each ended by a bare LF.
  std::string pending_, plain_got_, tls_got_;
};
