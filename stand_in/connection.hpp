// One accepted connection of the stand-in: its socket, its TLS session if
// any, and the bytes read past the last request.
#ifndef BEACON_STAND_IN_CONNECTION_HPP
#define BEACON_STAND_IN_CONNECTION_HPP

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;          // as OpenSSL declares them
typedef struct ssl_ctx_st SSL_CTX;

namespace beacon_test {

class Connection {
 public:
  // Takes `fd`, an accepted socket, and `wakeFd`, an eventfd for `wake`.
  Connection(int fd, int wakeFd) noexcept;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TLS handshake, as the server; false when it fails, and the
  // connection is then only good for closing.
  bool acceptTls(SSL_CTX* context);

  // Up to `size` bytes, waiting for them; 0 or less when the client hung
  // up, stalled past the receive time-out, or the stand-in stops.
  long receive(char* buffer, std::size_t size);
  // All of `data`; false when the client went away.
  bool send(std::string_view data);

  enum class Wait { readable, woken, timedOut };
  // Waits for bytes (or a hang-up) up to `limit`, or until `wake` is
  // called, whichever comes first.
  Wait awaitReadable(std::chrono::milliseconds limit);
  // Waits `ms`; false as soon as the client hangs up or the stand-in stops.
  // Anything the client sends meanwhile is dropped.
  bool stillThereAfter(int ms);

  // Interrupts an `awaitReadable`, from another thread, so that the waiter
  // looks at the stand-in's settings again.
  void wake();
  // Ends every wait and every transfer on it at once, from another thread.
  void shutDown();
  // No more bytes from us: the client reads to the end of the reply.
  void endSending();
  // Makes `close` send a reset rather than an orderly end.
  void resetOnClose();
  // Frees the TLS session and both descriptors. Only once the thread that
  // serves the connection is done with it.
  void close();

  // The socket, for the server to poll many connections at once for a
  // client's hang-up; not to read or write.
  int socket() const { return fd_; }

  // Bytes read past the last request, for the request reader to keep.
  std::string pending;

 private:
  int fd_;
  int wakeFd_;          // an eventfd
  SSL* ssl_ = nullptr;  // with TLS, once the handshake started
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_CONNECTION_HPP
