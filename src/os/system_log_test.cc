/*
 * Binds a datagram socket in a temporary site, points TAVORIN_LOG_SOCKET at it and compares the
 * datagram LogToSystem sends, then logs again with no listener.
 */
#include "os/system_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/tool_runner.h"

TEST(SystemLogTest, OneDatagramWithFacilityNewsTheTagAndTheProcess) {
  TempSite site;
  const std::string path = site.Path("log");
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  setenv("TAVORIN_LOG_SOCKET", path.c_str(), 1);
  LogToSystem("tavorin-deliver", "sent 42 <a@b> newgroup to rnews@peer\nsecond\tline");
  char buf[512];
  // A local datagram is queued by the time sendto returns, so this need not wait.
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "<62>tavorin-deliver[" + std::to_string(getpid()) + "]: sent 42 <a@b> newgroup to rnews@peer second line");
  // No one listening: the line is lost, the caller goes on.
  close(fd);
  // Closing a bound socket leaves its path behind, so it is removed separately.
  unlink(path.c_str());
  LogToSystem("tavorin-deliver", "lost");
  unsetenv("TAVORIN_LOG_SOCKET");
}
