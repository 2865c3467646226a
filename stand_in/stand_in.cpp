#include "stand_in/stand_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace beacon_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrefix = "/rest/record/";
constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr int kWorkers = 16;
// Loops watching kept-alive connections: several, so that one client with
// many connections is served in parallel, as a real server does.
constexpr std::size_t kWatchers = 4;
constexpr auto kIdleTimeout = std::chrono::seconds(5);
constexpr auto kDropIdleAfter = std::chrono::milliseconds(20);
constexpr int kLingerMs = 2;  // a worker waits this long for the next request
const std::string kNotFound =
    "<error><message>no such record</message></error>";

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The key the chain is signed with: made once per process, since making an
// RSA key takes a tenth of a second.
const Signer& chainSigner() {
  static const Signer signer = Signer::generated();
  return signer;
}

// A certificate for 127.0.0.1 and localhost, and its key, made once per
// process; the certificate also lies in a file, to be trusted by.
struct TlsIdentity {
  SSL_CTX* context = nullptr;
  std::string caFile;

  TlsIdentity() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) throw std::bad_alloc();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>("beacon stand-in"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
      X509_EXTENSION* extension =
          X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());

    char path[] = "/tmp/beacon-stand-in-XXXXXX.pem";
    const int fd = ::mkstemps(path, 4);
    if (fd < 0) fail("mkstemps");
    FILE* file = ::fdopen(fd, "w");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    caFile = path;

    context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  ~TlsIdentity() {
    ::unlink(caFile.c_str());
    SSL_CTX_free(context);
  }
};

const TlsIdentity& tlsIdentity() {
  static const TlsIdentity identity;
  return identity;
}

bool asksToClose(std::string request) {
  std::transform(request.begin(), request.end(), request.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return request.find("\r\nconnection: close\r\n") != std::string::npos;
}

}  // namespace

struct StandIn::Connection {
  int fd;
  SSL* ssl = nullptr;    // with TLS, from the first request on
  std::string pending;   // bytes read past the last request
  Clock::time_point idleSince = Clock::now();

  explicit Connection(int descriptor) : fd(descriptor) {}
  ~Connection() { SSL_free(ssl); }

  long receive(char* buffer, std::size_t size) {
    if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
    return ::recv(fd, buffer, size, 0);
  }
  void sendAll(std::string_view data) {
    while (!data.empty()) {
      const long sent =
          ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
              : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;  // the client went away; nothing to tell it
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
};

StandIn::StandIn(std::uint16_t port, std::size_t chainLength)
    : StandIn(StandInOptions{port, chainLength, false}) {}

StandIn::StandIn(const StandInOptions& options) : tls_(options.tls) {
  std::vector<int> statuses(options.chainLength, 0);
  if (!statuses.empty()) statuses.front() = 1;  // the chain starts here
  for (const Fields& f : chainSigner().chain(statuses, kFirstTimeStamp,
                                             kFrequency,
                                             static_cast<unsigned>(options.chainLength))) {
    chain_.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                     f.document());
  }
  if (tls_) (void)tlsIdentity();

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
    const int error = errno;
    ::close(listener_);
    errno = error;
    fail("listen on 127.0.0.1");
  }
  watchers_.resize(kWatchers);
  for (Watcher& w : watchers_) {
    if (::pipe2(w.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error = errno;
      for (Watcher& made : watchers_) {
        if (made.wakePipe[0] < 0) break;
        ::close(made.wakePipe[0]);
        ::close(made.wakePipe[1]);
      }
      ::close(listener_);
      errno = error;
      fail("pipe2");
    }
  }
  port_ = ntohs(address.sin_port);
  // A fixed set of workers blocked in accept() serves new connections; a
  // few loops watch the idle kept-alive ones, and another fixed set of
  // workers serves those that ask again. No thread per connection, so the
  // stand-in keeps up with many clients at once, and an idle connection
  // holds no worker.
  const auto start = [this](auto loop) {
    workers_.emplace_back([loop] {
      ::pthread_setname_np(::pthread_self(), "stand-in");  // apart in profiles
      loop();
    });
  };
  for (Watcher& w : watchers_) start([this, &w] { dispatch(w); });
  for (int i = 0; i < kWorkers; ++i) {
    start([this] { acceptConnections(); });
    start([this] { serveReady(); });
  }
}

StandIn::~StandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // wakes a worker's recv
  }
  readyChanged_.notify_all();
  holdChanged_.notify_all();
  wakeAll();
  ::shutdown(listener_, SHUT_RDWR);  // wakes every accept()
  for (auto& worker : workers_) worker.join();
  for (Watcher& w : watchers_) {
    for (auto& c : w.idle) ::close(c->fd);
    ::close(w.wakePipe[0]);
    ::close(w.wakePipe[1]);
  }
  for (auto& c : ready_) ::close(c->fd);
  ::close(listener_);
}

std::string StandIn::proxyUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string StandIn::baseUrl() const {
  return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") +
         std::to_string(port_);
}

const std::string& StandIn::caFile() const { return tlsIdentity().caFile; }

const std::string& StandIn::publicKeyPem() const {
  static const std::string pem = chainSigner().publicKeyPem();
  return pem;
}

void StandIn::serve(int status, std::string body) {
  std::lock_guard lock(mutex_);
  fixed_ = Reply{status, std::move(body)};
}

void StandIn::serveChain() {
  std::lock_guard lock(mutex_);
  fixed_.reset();
}

void StandIn::inject(Fault fault, int trickleMs) {
  {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    trickleMs_ = trickleMs;
  }
  wakeAll();  // the idle time-out may have changed
}

void StandIn::delayReplies(int ms) {
  std::lock_guard lock(mutex_);
  delayMs_ = ms;
}

void StandIn::holdReplies(std::size_t together) {
  std::lock_guard lock(mutex_);
  holdFor_ = together;
}

std::size_t StandIn::holdsGivenUp() const {
  std::lock_guard lock(mutex_);
  return holdsGivenUp_;
}

void StandIn::awaitTheOthers() {
  std::unique_lock lock(mutex_);
  if (holdFor_ == 0) return;
  if (++held_ >= holdFor_) {
    held_ = 0;
    ++holdRound_;
    holdChanged_.notify_all();
    return;
  }
  const std::uint64_t round = holdRound_;
  if (!holdChanged_.wait_for(lock, std::chrono::seconds(1), [&] {
        return stopping_ || holdRound_ != round;
      })) {
    // Give up on this round: all that wait now are given their replies.
    ++holdsGivenUp_;
    held_ = 0;
    ++holdRound_;
    holdChanged_.notify_all();
  }
}

bool StandIn::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void StandIn::recordRequestLines(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

std::vector<std::string> StandIn::requestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

std::size_t StandIn::connectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t StandIn::connectionsOpen() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t StandIn::mostConnectionsAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostOpen_;
}

void StandIn::wake(const Watcher& watcher) {
  const char byte = 0;
  (void)!::write(watcher.wakePipe[1], &byte, 1);
}

void StandIn::wakeAll() {
  for (const Watcher& w : watchers_) wake(w);
}

StandIn::Reply StandIn::answer(const std::string& target) const {
  // Absolute form through a proxy; the origin form is served all the same.
  std::string_view path = target;
  if (path.starts_with("http://")) {
    const auto slash = path.find('/', 7);
    path = slash == std::string_view::npos ? "/" : path.substr(slash);
  }
  if (!path.starts_with(kPrefix)) return {404, kNotFound};
  path.remove_prefix(kPrefix.size());
  if (path == "last") return {200, chain_.back()};

  const auto word = path.find('/');
  const std::string_view kind =
      word == std::string_view::npos ? "" : path.substr(0, word);
  const auto ts =
      number(word == std::string_view::npos ? path : path.substr(word + 1));
  if (!ts) return {400, kNotFound};

  const std::int64_t first = timeStamp(0);
  const std::int64_t last = timeStamp(chain_.size() - 1);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    const std::int64_t t = timeStamp(i);
    if ((kind.empty() && t == *ts) || (kind == "previous" && t < *ts) ||
        (kind == "next" && t > *ts && !found)) {
      found = i;  // "previous" keeps the latest earlier one
    }
  }
  if (kind == "start-chain" && *ts >= first && *ts <= last) found = 0;
  if (!found) return {404, kNotFound};
  return {200, chain_[*found]};
}

void StandIn::dispatch(Watcher& watcher) {
  std::vector<pollfd> watched;
  std::vector<ConnectionPtr> idle, asking;
  for (;;) {
    auto timeout = std::chrono::milliseconds(1000);
    bool inline_ = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      const auto now = Clock::now();
      const auto limit = fault_ == Fault::dropIdle
                             ? std::chrono::duration_cast<Clock::duration>(kDropIdleAfter)
                             : std::chrono::duration_cast<Clock::duration>(kIdleTimeout);
      std::erase_if(watcher.idle, [&](const ConnectionPtr& c) {
        if (now - c->idleSince < limit) return false;
        open_.erase(c->fd);
        ::close(c->fd);
        return true;
      });
      for (const auto& c : watcher.idle) {
        timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(
                                        c->idleSince + limit - now));
      }
      idle = watcher.idle;
      // Plain replies without delay or fault take no time to make: this
      // thread gives them itself, as an event loop would, and wakes no
      // worker for them.
      inline_ = !tls_ && fault_ == Fault::none && delayMs_ == 0 && holdFor_ == 0;
    }
    watched.assign({{watcher.wakePipe[0], POLLIN, 0}});
    for (const auto& c : idle) watched.push_back({c->fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(),
               static_cast<int>(std::max<long>(timeout.count(), 1))) < 0) {
      continue;
    }
    if (watched[0].revents != 0) {
      char drain[64];
      while (::read(watcher.wakePipe[0], drain, sizeof drain) > 0) {
      }
    }
    asking.clear();
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < idle.size(); ++i) {
        if (watched[i + 1].revents == 0) continue;
        std::erase(watcher.idle, idle[i]);
        if (inline_) {
          asking.push_back(idle[i]);
        } else {
          ready_.push_back(idle[i]);
          readyChanged_.notify_one();
        }
      }
    }
    for (ConnectionPtr& c : asking) {
      switch (readAvailable(*c)) {
        case Arrival::hungUp:
          retire(*c);
          break;
        case Arrival::partial: {
          std::lock_guard lock(mutex_);
          watcher.idle.push_back(std::move(c));
          break;
        }
        case Arrival::request: {
          bool linger = false;  // never here: other connections wait
          if (serveOne(*c, linger)) {
            std::lock_guard lock(mutex_);
            c->idleSince = Clock::now();
            watcher.idle.push_back(std::move(c));
          } else {
            retire(*c);
          }
          break;
        }
      }
    }
  }
}

StandIn::Arrival StandIn::readAvailable(Connection& c) {
  char buffer[4096];
  for (;;) {
    const long got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      c.pending.append(buffer, static_cast<std::size_t>(got));
      if (c.pending.size() > kMaxRequest) return Arrival::hungUp;
      // A whole request is enough: no second call just to hear "no more".
      if (c.pending.find("\r\n\r\n") != std::string::npos) break;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return Arrival::hungUp;
  }
  return c.pending.find("\r\n\r\n") == std::string::npos ? Arrival::partial
                                                         : Arrival::request;
}

void StandIn::acceptConnections() {
  blockSigpipe();
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (stopping()) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    timeval receiveTimeout{5, 0};  // a client that stalls does not hold us
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout,
                 sizeof receiveTimeout);
    auto connection = std::make_shared<Connection>(fd);
    {
      std::lock_guard lock(mutex_);
      open_.insert(fd);
      ++accepted_;
      mostOpen_ = std::max(mostOpen_, open_.size());
    }
    serve(std::move(connection));
  }
}

void StandIn::blockSigpipe() {
  // A TLS write to a client that has gone raises SIGPIPE in the writing
  // thread; blocked here, it turns into an error return instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void StandIn::serveReady() {
  blockSigpipe();
  for (;;) {
    ConnectionPtr connection;
    {
      std::unique_lock lock(mutex_);
      readyChanged_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      if (stopping_) return;
      connection = std::move(ready_.front());
      ready_.pop_front();
    }
    serve(std::move(connection));
  }
}

void StandIn::serve(ConnectionPtr connection) {
  bool linger = false;
  bool alive = serveOne(*connection, linger);
  // A client that asks again at once is served by the same worker, without
  // a round through the dispatcher: what a server's own event loop does.
  while (alive && linger && nextRequestComes(*connection)) {
    alive = serveOne(*connection, linger);
  }
  if (alive) {
    keep(std::move(connection));
  } else {
    retire(*connection);
  }
}

bool StandIn::nextRequestComes(Connection& connection) const {
  if (!connection.pending.empty() ||
      (connection.ssl && SSL_pending(connection.ssl) > 0)) {
    return true;
  }
  pollfd p{connection.fd, POLLIN, 0};
  return ::poll(&p, 1, kLingerMs) > 0;
}

void StandIn::keep(ConnectionPtr connection) {
  Watcher& watcher =
      watchers_[static_cast<std::size_t>(connection->fd) % watchers_.size()];
  {
    std::lock_guard lock(mutex_);
    connection->idleSince = Clock::now();
    if (stopping_) {
      open_.erase(connection->fd);
      ::close(connection->fd);
      return;
    }
    watcher.idle.push_back(std::move(connection));
  }
  wake(watcher);
}

void StandIn::retire(Connection& connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection.fd);
  ::close(connection.fd);
}

bool StandIn::serveOne(Connection& c, bool& linger) {
  linger = false;
  if (tls_ && c.ssl == nullptr) {
    c.ssl = SSL_new(tlsIdentity().context);
    SSL_set_fd(c.ssl, c.fd);
    if (SSL_accept(c.ssl) != 1) return false;
  }
  std::size_t end;
  char buffer[4096];
  while ((end = c.pending.find("\r\n\r\n")) == std::string::npos) {
    if (c.pending.size() > kMaxRequest) return false;
    const long got = c.receive(buffer, sizeof buffer);
    if (got <= 0) return false;  // hung up, or stalled past the time-out
    c.pending.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string request = c.pending.substr(0, end + 4);
  c.pending.erase(0, end + 4);
  const std::string line = request.substr(0, request.find("\r\n"));
  std::optional<Reply> reply;
  Fault fault;
  int trickleMs, delayMs;
  {
    std::lock_guard lock(mutex_);
    if (recording_) requestLines_.push_back(line);
    reply = fixed_;
    fault = fault_;
    trickleMs = trickleMs_;
    delayMs = delayMs_;
    linger = !stopping_ && fault_ == Fault::none;
  }
  if (!reply) {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    reply = first == std::string::npos || second == std::string::npos
                ? Reply{400, kNotFound}
                : answer(line.substr(first + 1, second - first - 1));
  }
  awaitTheOthers();
  for (int waited = 0; waited < delayMs; waited += 5) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, delayMs - waited)));
  }
  if (fault != Fault::none && fault != Fault::closeAfterReply &&
      fault != Fault::dropIdle) {
    misbehave(c, fault, *reply, trickleMs);
    return false;
  }
  const bool close = fault == Fault::closeAfterReply || asksToClose(request);
  c.sendAll("HTTP/1.1 " + std::to_string(reply->status) + " " +
            reason(reply->status) +
            "\r\nContent-Type: application/xml\r\nContent-Length: " +
            std::to_string(reply->body.size()) + "\r\nConnection: " +
            (close ? "close" : "keep-alive") + "\r\n\r\n" + reply->body);
  if (close) ::shutdown(c.fd, SHUT_WR);
  return !close;
}

void StandIn::misbehave(Connection& c, Fault fault, const Reply& reply,
                        int trickleMs) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  // Waits up to `ms`, or less when the client hangs up or the stand-in
  // stops; false then.
  const auto pause = [&](int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      pollfd p{c.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char byte;
        if (::recv(c.fd, &byte, 1, MSG_DONTWAIT) <= 0) return false;
      }
      if (stopping()) return false;
    }
    return true;
  };
  switch (fault) {
    case Fault::none:
    case Fault::closeAfterReply:
    case Fault::dropIdle:
    case Fault::closeAtOnce:
      return;
    case Fault::resetMidHeaders: {
      c.sendAll("HTTP/1.1 200 OK\r\nContent-Le");
      linger reset{1, 0};  // close() now sends RST
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    case Fault::shortBody:
      c.sendAll(status + "Content-Length: " +
                std::to_string(reply.body.size() + 100) + "\r\n\r\n" +
                reply.body);
      return;
    case Fault::brokenChunks:
      c.sendAll(status +
                "Transfer-Encoding: chunked\r\n\r\n5\r\n<r/>"
                "x\r\nZZ\r\nnot a chunk\r\n");
      return;
    case Fault::notHttp:
      c.sendAll("SSH-2.0-stand-in\r\nthis is not HTTP\r\n");
      return;
    case Fault::silent:
      while (pause(1000)) {
      }
      return;
    case Fault::trickle:
      c.sendAll(status + "Content-Length: " +
                std::to_string(reply.body.size()) + "\r\n\r\n");
      for (char byte : reply.body) {
        if (!pause(trickleMs)) return;
        c.sendAll(std::string_view(&byte, 1));
      }
      return;
    case Fault::endless: {
      c.sendAll(status + "Transfer-Encoding: chunked\r\n\r\n");
      const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
      while (!stopping() &&
             ::send(c.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
      }
      return;
    }
    case Fault::http10:
      c.sendAll("HTTP/1.0 200 OK\r\n\r\n" + reply.body);
      return;
    case Fault::longHeader:
      c.sendAll(status + "X-Padding: " + std::string(200 * 1024, 'x') +
                "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\n\r\n" + reply.body);
      return;
  }
}

void useProxy(const std::string& proxyUrl) {
  ::setenv("http_proxy", proxyUrl.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
}

void useProxy(const StandIn& standIn) { useProxy(standIn.proxyUrl()); }

void useNoProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

}  // namespace beacon_test
