// Loopback ports for the tests of failing connections.
#ifndef BEACON_TESTS_SUPPORT_PORTS_HPP
#define BEACON_TESTS_SUPPORT_PORTS_HPP

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace beacon_test {

// A port of 127.0.0.1 that nothing listens on, for now: one the OS just
// handed out and took back.
inline std::uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_PORTS_HPP
