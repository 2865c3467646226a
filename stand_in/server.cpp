#include "stand_in/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

namespace beacon_test {

namespace {

// How long a worker beyond the first waits for a connection before ending.
constexpr timeval kSpareFor{1, 0};

[[noreturn]] void fail(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

bool outOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

Server::Server(std::uint16_t port, SSL_CTX* tls, Handler handler)
    : tls_(tls), handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail(errno, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // On a listener, the receive time-out bounds accept(): spare workers
  // learn so that they have waited long enough. The address is reused at
  // once, so that a stand-in stopped can start again on its port while the
  // connections it closed linger in TIME_WAIT.
  const int reuse = 1;
  if (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &kSpareFor, sizeof kSpareFor) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(listener_);
    fail(error, "listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  try {
    std::lock_guard lock(mutex_);
    startWorker();
  } catch (...) {
    ::close(listener_);
    throw;
  }
}

Server::~Server() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Worker& w : workers_) {
      if (w.connection) w.connection->shutDown();  // wakes it, wherever it waits
    }
  }
  ::shutdown(listener_, SHUT_RDWR);  // wakes every accept()
  // No worker starts now; those that end meanwhile may take others with
  // them to join, so take them all until none is left.
  for (;;) {
    std::list<Worker> batch;
    {
      std::lock_guard lock(mutex_);
      batch.splice(batch.end(), workers_);
    }
    if (batch.empty()) break;
    for (Worker& w : batch) w.thread.join();
  }
  ::close(listener_);
}

void Server::wakeAll() {
  std::lock_guard lock(mutex_);
  for (Worker& w : workers_) {
    if (w.connection) w.connection->wake();
  }
}

std::size_t Server::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t Server::open() {
  std::lock_guard lock(mutex_);
  uncountHungUp();
  return open_;
}

std::size_t Server::mostOpenAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostOpen_;
}

void Server::resetMostOpenAtOnce() {
  std::lock_guard lock(mutex_);
  uncountHungUp();
  mostOpen_ = open_;
}

void Server::uncountHungUp() {
  // One poll for all of them, since this runs on every accept.
  std::vector<pollfd> sockets;
  std::vector<Worker*> serving;
  for (Worker& w : workers_) {
    if (!w.counted) continue;
    sockets.push_back({w.connection->socket(), POLLRDHUP, 0});
    serving.push_back(&w);
  }
  if (sockets.empty() || ::poll(sockets.data(), sockets.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if ((sockets[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      serving[i]->counted = false;
      --open_;
    }
  }
}

void Server::startWorker() {
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread([this, &worker] { work(worker); });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

std::list<Server::Worker> Server::takeEnded() {
  std::list<Worker> ended;
  for (auto w = workers_.begin(); w != workers_.end();) {
    const auto next = std::next(w);
    if (w->done) ended.splice(ended.end(), workers_, w);
    w = next;
  }
  return ended;
}

void Server::work(Worker& self) {
  ::pthread_setname_np(::pthread_self(), "stand-in");  // apart in profiles
  // A TLS write to a client that has gone raises SIGPIPE; blocked, it
  // turns into an error return instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::unique_lock lock(mutex_);
  while (!stopping_) {
    ++accepting_;
    lock.unlock();
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    const int wakeFd = fd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    lock.lock();
    --accepting_;
    if (fd < 0) {
      if ((error == EAGAIN || error == EWOULDBLOCK) && accepting_ > 0) break;  // a spare
      if (outOfResources(error)) {
        // Let open connections end first rather than spin.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
      }
      continue;
    }
    if (stopping_ || wakeFd < 0) {
      ::close(fd);
      if (wakeFd >= 0) ::close(wakeFd);
      if (!stopping_) std::fprintf(stderr, "stand-in: connection dropped: no eventfd\n");
      continue;
    }
    Connection connection(fd, wakeFd);
    self.connection = &connection;
    ++accepted_;
    uncountHungUp();
    self.counted = true;
    ++open_;
    mostOpen_ = std::max(mostOpen_, open_);
    if (accepting_ == 0) {
      // This one's connection may take long: another takes the next.
      try {
        startWorker();
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "stand-in: no thread for the next connection: %s\n", e.what());
      }
    }
    std::list<Worker> ended = takeEnded();
    lock.unlock();
    for (Worker& w : ended) w.thread.join();
    serve(connection);
    lock.lock();
    connection.close();  // under the lock: no shutDown or wake meets a reused descriptor
    self.connection = nullptr;
    if (self.counted) --open_;
    self.counted = false;
  }
  self.done = true;
}

void Server::serve(Connection& connection) {
  try {
    if (tls_ == nullptr || connection.acceptTls(tls_)) handler_(connection);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stand-in: connection ended: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "stand-in: connection ended by an exception\n");
  }
}

}  // namespace beacon_test
