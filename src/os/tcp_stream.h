// A TCP connection to a server that speaks in lines (a news server's NNTP
// port), every step bounded by one deadline: connecting, each write and
// each read. Lines longer than the caller's limit are refused, never cut.
#pragma once

#include <string>
#include <string_view>

// How a reply line is taken out of the bytes a stream holds (TCP or TLS alike).
enum class HeldLine { kTaken, kMore, kTooLong };
// The first LF-ended line of `held` (a CR before the LF dropped) into *line,
// and out of `held`; kMore when no whole line is held yet; kTooLong when the
// line, or what is held without an LF, is longer than `limit`.
HeldLine TakeHeldLine(std::string& held, std::size_t limit, std::string* line);

class TcpStream {
 public:
  // The deadline is `seconds` from now and covers everything this stream does
  // until it is set again.
  explicit TcpStream(int seconds);
  // A new deadline, `seconds` from now (one exchange of many on one connection).
  void SetDeadline(int seconds);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Connects to host (a name or a numeric address) and port. False with a
  // phrase for the operator in *why ("connection refused", "timed out").
  bool Connect(const std::string& host, const std::string& port, std::string* why);
  // All of `bytes`, or false with *why.
  bool Send(std::string_view bytes, std::string* why);
  // One line without its CR LF (or LF); false with *why when the server
  // closed the connection, the deadline passed or the line is longer than
  // `limit` bytes.
  bool ReadLine(std::size_t limit, std::string* line, std::string* why);

  // For a layer above the socket (TLS): the descriptor, a wait for POLLIN or
  // POLLOUT within the deadline, and whether bytes arrived that no ReadLine
  // has taken yet (after a STARTTLS answer, they would be an attacker's).
  int fd() const { return fd_; }
  bool WaitFor(short events, std::string* why);
  bool HasUnreadBytes() const { return !buffer_.empty(); }

 private:
  long long deadline_ms_;
  int fd_ = -1;
  std::string buffer_;
};

