/*
 * Carries lines over a TCP connection with one deadline for all its waits. Connect tries each
 * address in turn and leaves a non-blocking socket; Send and ReadLine then try first and go to
 * WaitFor only when the system would block. The deadline is a fixed moment, so progress does not
 * extend it and only SetDeadline moves it. Bytes received past a line stay in buffer_ for the next
 * ReadLine.
 */
#include "os/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

long long NowMs() {
  // The monotonic clock does not jump when the system time is set, so a deadline keeps its length.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TcpStream::TcpStream(int seconds) : deadline_ms_(NowMs() + static_cast<long long>(seconds) * 1000) {}

void TcpStream::SetDeadline(int seconds) { deadline_ms_ = NowMs() + static_cast<long long>(seconds) * 1000; }

TcpStream::~TcpStream() {
  if (fd_ >= 0) close(fd_);
}

bool TcpStream::WaitFor(short events, std::string* why) {
  for (;;) {
    const long long left = deadline_ms_ - NowMs();
    if (left <= 0) {
      *why = "timed out";
      return false;
    }
    pollfd p = {fd_, events, 0};
    // One poll lasts at most a minute, which keeps the value within an int; with 90 seconds left
    // it waits 60000 ms, then the loop works out the remaining 30000.
    int n = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n > 0) return true;
  }
}

bool TcpStream::Connect(const std::string& host, const std::string& port, std::string* why) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *why = gai_strerror(rc);
    return false;
  }
  *why = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (fd_ >= 0) close(fd_);
    fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd_ < 0) {
      *why = std::strerror(errno);
      continue;
    }
    if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
      freeaddrinfo(found);
      return true;
    }
    if (errno != EINPROGRESS) {
      *why = std::strerror(errno);
      continue;
    }
    if (!WaitFor(POLLOUT, why)) continue;
    int err = 0;
    socklen_t len = sizeof err;
    // A writable socket means only that the connection attempt is over; SO_ERROR tells whether it
    // succeeded.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      freeaddrinfo(found);
      return true;
    }
    *why = std::strerror(err != 0 ? err : errno);
  }
  freeaddrinfo(found);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return false;
}

bool TcpStream::Send(std::string_view bytes, std::string* why) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the process.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(POLLOUT, why)) return false;
      continue;
    }
    *why = n < 0 ? std::strerror(errno) : "connection closed";
    return false;
  }
  return true;
}

HeldLine TakeHeldLine(std::string& held, std::size_t limit, std::string* line) {
  const std::size_t end = held.find('\n');
  // One byte over the limit is allowed while no LF is held, as it may be the CR: with limit 5,
  // "hello\r" waits for more, and a seventh byte without LF is too long.
  if (end == std::string::npos) return held.size() > limit + 1 ? HeldLine::kTooLong : HeldLine::kMore;
  const std::size_t size = end > 0 && held[end - 1] == '\r' ? end - 1 : end;
  if (size > limit) return HeldLine::kTooLong;
  line->assign(held, 0, size);
  held.erase(0, end + 1);
  return HeldLine::kTaken;
}

bool TcpStream::ReadLine(std::size_t limit, std::string* line, std::string* why) {
  for (;;) {
    // Held bytes come first: a reply that arrived together with the last one is already here, and
    // waiting on the socket for it could time out.
    const HeldLine held = TakeHeldLine(buffer_, limit, line);
    if (held == HeldLine::kTaken) return true;
    if (held == HeldLine::kTooLong) break;
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      *why = "the server closed the connection";
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(POLLIN, why)) return false;
      continue;
    }
    *why = std::strerror(errno);
    return false;
  }
  *why = "a reply line longer than " + std::to_string(limit) + " bytes";
  return false;
}

