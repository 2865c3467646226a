#include "stand_in/connection.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace beacon_test {

Connection::Connection(int fd, int wakeFd) noexcept : fd_(fd), wakeFd_(wakeFd) {
  timeval receiveTimeout{5, 0};  // a client that stalls does not hold us
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
  // Small writes leave at once: Nagle's algorithm holds the second of two (a
  // TLS handshake's, say) until the first is acknowledged, which the client
  // may put off for 40 ms.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Connection::~Connection() { close(); }

bool Connection::acceptTls(SSL_CTX* context) {
  ssl_ = SSL_new(context);
  const bool ok = ssl_ != nullptr && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1;
  // Cleared, lest the thread's next connection find them.
  if (!ok) ERR_clear_error();
  return ok;
}

long Connection::receive(char* buffer, std::size_t size) {
  if (!ssl_) return ::recv(fd_, buffer, size, 0);
  const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
  if (got <= 0) ERR_clear_error();
  return got;
}

bool Connection::send(std::string_view data) {
  while (!data.empty()) {
    const long sent = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                           : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      if (ssl_) ERR_clear_error();
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Connection::Wait Connection::awaitReadable(std::chrono::milliseconds limit) {
  if (!pending.empty() || (ssl_ && SSL_pending(ssl_) > 0)) return Wait::readable;
  pollfd watched[] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int ready = ::poll(watched, 2, static_cast<int>(std::max<long>(limit.count(), 1)));
  if (ready < 0) return errno == EINTR ? Wait::woken : Wait::readable;  // the read tells
  if (ready == 0) return Wait::timedOut;
  if (watched[1].revents != 0) {
    std::uint64_t count;
    (void)!::read(wakeFd_, &count, sizeof count);
    if (watched[0].revents == 0) return Wait::woken;
  }
  return Wait::readable;
}

bool Connection::stillThereAfter(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char byte;
      if (::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0) return false;
    }
  }
}

void Connection::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void Connection::shutDown() { ::shutdown(fd_, SHUT_RDWR); }

void Connection::endSending() { ::shutdown(fd_, SHUT_WR); }

void Connection::resetOnClose() {
  linger reset{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void Connection::close() {
  // The socket last: once the client sees the end, nothing of it is left
  // open here.
  if (wakeFd_ >= 0) ::close(wakeFd_);
  SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = wakeFd_ = -1;
  ssl_ = nullptr;
}

}  // namespace beacon_test
