// Test support: a listening TCP socket on 127.0.0.1 at a port the kernel
// draws, for the fake servers the tests run.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

// The listening descriptor; *port gets its port. A failure is a test failure.
inline int ListenOnLoopback(unsigned short* port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "no listening socket on 127.0.0.1";
  }
  *port = ntohs(addr.sin_port);
  return listener;
}
