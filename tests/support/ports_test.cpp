// The premise of the tests of refused connections: a port held by
// ClosedPort refuses each attempt at once, however many come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "stand_in/stand_in.hpp"
#include "support/ports.hpp"

namespace {

// errno of a blocking connect() to 127.0.0.1:port, 0 if it got through.
int connectError(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int result =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TEST(ClosedPort, RefusesEveryConnection) {
  const beacon_test::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int error = connectError(closed.port());
    EXPECT_EQ(error, ECONNREFUSED) << attempt << ": " << std::strerror(error);
  }
}

// What keeps tests run side by side apart: while held, the port is no
// other server's to take, even one that asks for it by number.
TEST(ClosedPort, NoServerTakesItMeanwhile) {
  const beacon_test::ClosedPort closed;
  try {
    const beacon_test::StandIn server(closed.port());
    ADD_FAILURE() << "a server listens on the held port";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::address_in_use) << e.what();
  }
  EXPECT_EQ(connectError(closed.port()), ECONNREFUSED);
}

}  // namespace
