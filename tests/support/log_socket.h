// A stand-in for the system log in the tests: a datagram socket bound at a
// path (handed to a program as TAVORIN_LOG_SOCKET) whose lines can be read.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

class LogSocket {
 public:
  explicit LogSocket(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~LogSocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // What arrived so far, one entry a datagram, the "<pri>tag[pid]: " kept
  // with the pid left out: "<62>tavorin-deliver: ...".
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      std::string line(buf, static_cast<std::size_t>(n));
      std::size_t open = line.find('['), close_at = line.find("]: ");
      if (open != std::string::npos && close_at != std::string::npos && open < close_at) {
        line.erase(open, close_at + 1 - open);
      }
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};
