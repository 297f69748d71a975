// A line connection to a news server that can be, or become, TLS (OpenSSL):
// plain TCP until StartTls, then every byte through the TLS session. The
// server's certificate is always verified, against the system's store or the
// CA bundle given, with the route's host name sent (SNI) and checked (an IP
// address is checked as an address), TLS 1.2 at least; there is no way to
// switch verification off. Every step is bounded by the deadline of the
// TcpStream below it, and lines longer than the caller's limit are refused.
#pragma once

#include <string>
#include <string_view>

#include "os/tcp_stream.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class TlsStream {
 public:
  explicit TlsStream(int seconds) : tcp_(seconds) {}
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  void SetDeadline(int seconds) { tcp_.SetDeadline(seconds); }
  bool Connect(const std::string& host, const std::string& port, std::string* why) {
    return tcp_.Connect(host, port, why);
  }
  // The handshake on the connection, verifying that the server is `host`.
  // `ca_file` empty: the system's store. False with one line in *why (the
  // library's reason: "certificate has expired", "wrong version number", ...);
  // nothing more may then be sent. Bytes that came before the handshake and
  // were not read are refused, not taken for the server's.
  bool StartTls(const std::string& host, const std::string& ca_file, std::string* why);
  bool secure() const { return ssl_ != nullptr && established_; }

  bool Send(std::string_view bytes, std::string* why);
  bool ReadLine(std::size_t limit, std::string* line, std::string* why);

 private:
  // Waits for what OpenSSL asks for after a call that returned `rc`; false
  // with *why when it is an error.
  bool WaitForSsl(int rc, std::string* why);

  TcpStream tcp_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool established_ = false;
  std::string buffer_;
};
