/*
 * Carries a line protocol over a TCP connection that StartTls can turn into a TLS session. While
 * ssl_ is null, Send and ReadLine hand their work to the TCP stream; once it is set they demand
 * established_, so after a failed handshake both refuse. Handshake, write and read share one
 * pattern: clear OpenSSL's error queue, try the call, and let WaitForSsl either wait for the
 * socket within the TCP stream's deadline or put the error into words. Decrypted bytes collect in
 * buffer_, from which ReadLine cuts its lines.
 */
#include "os/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace {

bool IsAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The first reason OpenSSL queued, or the certificate check's, in words.
std::string LibraryReason(SSL* ssl) {
  // The certificate verdict goes first because it is more exact than the queued handshake error.
  // The queue is emptied on each path, so an old entry cannot be taken for the cause of a later
  // failure.
  if (ssl != nullptr) {
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
      ERR_clear_error();
      return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verdict);
    }
  }
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the TLS connection broke off";
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

// Call this straight after the failed call, since SSL_get_error also looks at the thread's error
// queue. The result decides what to wait for, not the operation: a read may need the socket
// writable, and a write may need it readable. True means the same call should be repeated.
bool TlsStream::WaitForSsl(int rc, std::string* why) {
  const int error = SSL_get_error(ssl_, rc);
  if (error == SSL_ERROR_WANT_READ) return tcp_.WaitFor(POLLIN, why);
  if (error == SSL_ERROR_WANT_WRITE) return tcp_.WaitFor(POLLOUT, why);
  if (error == SSL_ERROR_ZERO_RETURN) {
    *why = "the server closed the connection";
  } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    *why = "the server closed the connection";
  } else {
    *why = LibraryReason(established_ ? nullptr : ssl_);
  }
  return false;
}

bool TlsStream::StartTls(const std::string& host, const std::string& ca_file, std::string* why) {
  if (ssl_ != nullptr) {
    *why = "TLS is already started";
    return false;
  }
  if (tcp_.HasUnreadBytes()) {
    *why = "the server sent more before the TLS handshake than it was asked for";
    return false;
  }
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) {
    *why = LibraryReason(nullptr);
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  const int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                     : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
  if (loaded != 1) {
    *why = (ca_file.empty() ? std::string("cannot load the system's certificates: ")
                            : "cannot load the certificates of " + ca_file + ": ") +
           LibraryReason(nullptr);
    return false;
  }
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, tcp_.fd()) != 1) {
    *why = LibraryReason(nullptr);
    return false;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // A wildcard in the certificate counts only as a whole label: "*" can stand for "news", but "n*"
  // cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named;
  // The name must be set before SSL_connect, as it is checked during the handshake. SNI carries
  // host names only, so an address is set for checking but not sent.
  if (IsAddress(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 && SSL_set1_host(ssl_, host.c_str()) == 1;
  }
  if (!named) {
    *why = "cannot set the name to check: " + LibraryReason(nullptr);
    return false;
  }
  for (;;) {
    const int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    if (!WaitForSsl(rc, why)) return false;
  }
  // SSL_VERIFY_PEER fails the handshake on a bad certificate; a server that
  // sent none at all is refused here as well.
  X509* peer = SSL_get1_peer_certificate(ssl_);
  // The verdict is also X509_V_OK when no certificate came, hence the separate null test.
  // SSL_get1_peer_certificate hands over a reference, which both paths release.
  if (peer == nullptr || SSL_get_verify_result(ssl_) != X509_V_OK) {
    if (peer != nullptr) X509_free(peer);
    *why = peer == nullptr ? "the server sent no certificate" : LibraryReason(ssl_);
    return false;
  }
  X509_free(peer);
  established_ = true;
  return true;
}

bool TlsStream::Send(std::string_view bytes, std::string* why) {
  if (ssl_ == nullptr) return tcp_.Send(bytes, why);
  if (!established_) {
    *why = "the TLS handshake did not succeed";
    return false;
  }
  // SSL_write takes an int length, so one call is offered at most 1 << 30 bytes; 3 GiB needs at
  // least three calls. After a wait nothing has been removed from `bytes`, so the retry passes the
  // same pointer and length, as OpenSSL requires.
  while (!bytes.empty()) {
    ERR_clear_error();
    const int rc = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size() > (1u << 30) ? 1u << 30 : bytes.size()));
    if (rc > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(rc));
      continue;
    }
    if (!WaitForSsl(rc, why)) return false;
  }
  return true;
}

bool TlsStream::ReadLine(std::size_t limit, std::string* line, std::string* why) {
  if (ssl_ == nullptr) return tcp_.ReadLine(limit, line, why);
  if (!established_) {
    *why = "the TLS handshake did not succeed";
    return false;
  }
  // Held bytes are tried before the session is read, since one read can bring several lines: after
  // "200 a\r\n201 b\r\n" the second call returns without touching the socket. Waiting comes only
  // after SSL_read asks for it, because bytes already inside the session would not wake a poll.
  for (;;) {
    const HeldLine held = TakeHeldLine(buffer_, limit, line);
    if (held == HeldLine::kTaken) return true;
    if (held == HeldLine::kTooLong) break;
    char chunk[4096];
    ERR_clear_error();
    const int rc = SSL_read(ssl_, chunk, sizeof chunk);
    if (rc > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(rc));
      continue;
    }
    if (!WaitForSsl(rc, why)) return false;
  }
  *why = "a reply line longer than " + std::to_string(limit) + " bytes";
  return false;
}
