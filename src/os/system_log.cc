#include "os/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

void LogToSystem(std::string_view tag, std::string_view line) {
  const char* path = std::getenv("TAVORIN_LOG_SOCKET");
  if (path == nullptr || *path == '\0') path = kLogSocket;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // <facility news (7) * 8 + info (6)>tag[pid]: line; control characters of the
  // line become blanks, so one call is one line.
  std::string message = "<62>" + std::string(tag) + "[" + std::to_string(getpid()) + "]: ";
  for (char c : line) message += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
         sizeof addr);
  close(fd);
}
