// Loopback ports for the tests of failing connections.
#ifndef BEACON_TESTS_SUPPORT_PORTS_HPP
#define BEACON_TESTS_SUPPORT_PORTS_HPP

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace beacon_test {

// A port of 127.0.0.1 that refuses every connection for as long as the
// object lives. The socket stays bound but never listens: Linux answers a
// connection to it with a reset, and no other process (a server of a test
// run beside this one) can take the port meanwhile, as it could one that
// was only handed out and given back.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      failAndClose("bind to 127.0.0.1");
    }
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) !=
        0) {
      failAndClose("getsockname");
    }
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(),
                            std::string("ClosedPort: ") + what);
  }
  [[noreturn]] void failAndClose(const char* what) {
    const int error = errno;
    ::close(fd_);
    errno = error;
    fail(what);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_PORTS_HPP
