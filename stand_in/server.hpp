// The stand-in's listener on 127.0.0.1, and its threads: each open
// connection has a thread of its own, so that a reply held back holds up no
// other connection, and one more thread waits for the next connection.
// A thread whose connection ends waits for another one in turn, rather
// than a thread being made for each; one that then waits a second in vain
// ends, unless it is the last, so an idle server keeps one thread.
#ifndef BEACON_STAND_IN_SERVER_HPP
#define BEACON_STAND_IN_SERVER_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "stand_in/connection.hpp"

namespace beacon_test {

class Server {
 public:
  // Serves one connection until it is to end; the server closes it then.
  using Handler = std::function<void(Connection&)>;

  // Listens on `port` (0: one the OS picks); with `tls`, each connection
  // starts with a handshake, and one that fails ends there. Throws
  // std::system_error when it cannot listen or start its thread.
  Server(std::uint16_t port, SSL_CTX* tls, Handler handler);
  // Ends every connection, whatever it is doing, and joins every thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  // Has every connection that waits for its next request look again at
  // how long it may wait.
  void wakeAll();

  // The open ones leave out a connection as soon as its client has hung
  // up, before its thread notices.
  std::size_t accepted() const;
  std::size_t open();
  std::size_t mostOpenAtOnce() const;
  void resetMostOpenAtOnce();  // to the connections open now

 private:
  struct Worker {
    std::thread thread;
    Connection* connection = nullptr;  // the one it serves now
    bool counted = false;              // it, among those open
    bool done = false;                 // its thread returns
  };

  // Takes connections, one at a time, until the server stops or the
  // worker is not needed.
  void work(Worker& self);
  void serve(Connection& connection);
  // Another worker, under the lock. Throws std::system_error when no
  // thread can be made.
  void startWorker();
  // The workers that are done, under the lock, for their threads to be
  // joined.
  std::list<Worker> takeEnded();
  // Under the lock, stops counting as open each connection whose client
  // has hung up. On loopback a client's close reaches us before its next
  // connection does, so one it replaces is never counted with the new one.
  void uncountHungUp();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  SSL_CTX* tls_;
  Handler handler_;

  mutable std::mutex mutex_;
  std::list<Worker> workers_;  // stable places, for their threads
  std::size_t accepting_ = 0;  // workers waiting for a connection
  bool stopping_ = false;
  std::size_t accepted_ = 0;
  std::size_t open_ = 0;
  std::size_t mostOpen_ = 0;
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_SERVER_HPP
