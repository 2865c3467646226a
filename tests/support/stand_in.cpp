/*
 * Runs a small HTTP server on the loopback address that answers record queries from a made-up
 * chain, or fails in a chosen way. The constructor builds the chain, opens the listener and then
 * starts the workers; each worker accepts a connection, lets handle() read one request and reply,
 * and closes it. The reply is the fixed one if set, else what answer() finds for the target; with
 * a fault set, misbehave() sends in its place. Settings, request log and stop flag are shared
 * under mutex_, while chain, port and listener are set before the workers start and only read
 * afterwards.
 */
#include "support/stand_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "support/documents.hpp"

namespace beacon_test {

namespace {

constexpr std::string_view kPrefix = "/rest/record/";
constexpr std::size_t kMaxRequest = 64 * 1024;
const std::string kNotFound =
    "<error><message>no such record</message></error>";

[[noreturn]] void fail(const char* what) {
  // Reads errno as the failed call left it, so nothing that may change errno can come between that
  // call and this one.
  throw std::system_error(errno, std::generic_category(), what);
}

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: "12x" stops before the end and gives nothing, as do an
  // empty text and a value beyond 64 bits.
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

void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; without it SIGPIPE would end the test process.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the client went away; nothing to tell it
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

StandIn::StandIn(std::uint16_t port, std::size_t chainLength) {
  // Seeded from the length alone, so the generator starts from the same state for equal lengths.
  std::mt19937_64 random(chainLength);
  std::string previous = randomHex(random, 128);
  for (std::size_t i = 0; i < chainLength; ++i) {
    Fields f;
    f.version = "Version 1.0";
    f.frequency = std::to_string(kFrequency);
    f.timeStamp = std::to_string(timeStamp(i));
    f.seedValue = randomHex(random, 128);
    f.previousOutputValue = previous;
    // Filled in like the other values, not computed from the record, so these documents serve for
    // fetching and reading, not for signature checks.
    f.signatureValue = randomHex(random, 512);
    f.outputValue = randomHex(random, 128);
    f.statusCode = i == 0 ? "1" : "0";  // 1: the chain starts here
    // Carries the link: record 1 names the output value of record 0, and so on.
    previous = f.outputValue;
    chain_.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                     f.document());
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // The order matters: with port 0 the system picks the port at bind, and getsockname() then
  // writes the real one into `address`, from where port_ is taken.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
    // close() may overwrite errno, so it is kept for the message. The close is done by hand
    // because the destructor does not run when a constructor throws.
    const int error = errno;
    ::close(listener_);
    errno = error;
    fail("listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // A fixed set of workers blocked in accept(): no thread per connection,
  // so the stand-in keeps up with many clients at once.
  constexpr int kWorkers = 16;
  // Started last, since a worker uses the chain and the listener at once and without a lock. Each
  // worker holds one connection at a time, so sixteen clients kept waiting by Fault::silent occupy
  // them all.
  for (int i = 0; i < kWorkers; ++i) {
    workers_.emplace_back([this] { serveConnections(); });
  }
}

StandIn::~StandIn() {
  {
    std::lock_guard lock(mutex_);
    // Set before the shutdown, so that a worker woken from accept4() finds the flag already up and
    // leaves its loop.
    stopping_ = true;
  }
  ::shutdown(listener_, SHUT_RDWR);  // wakes every accept()
  // Joined before the listener is closed: its descriptor number could otherwise be reused while a
  // worker still calls accept4() on it.
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}

std::string StandIn::proxyUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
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
  std::lock_guard lock(mutex_);
  // Stays in force for later requests until the next call; Fault::none brings proper answers back.
  // A request already past its copy of the settings in handle() is not affected.
  fault_ = fault;
  trickleMs_ = trickleMs;
}

bool StandIn::stopping() const {
  // The mutex is not recursive, so no caller may hold it here; handle() lets go of it before it
  // calls misbehave().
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
  // "previous/1766246460" splits into the kind "previous" and that number, and finds record 0; a
  // bare number has an empty kind and needs an exact match. An unknown kind with a readable number
  // matches nothing and gives 404.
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
  // Any time within the chain leads to its first record; one before or after it stays unfound.
  if (kind == "start-chain" && *ts >= first && *ts <= last) found = 0;
  if (!found) return {404, kNotFound};
  return {200, chain_[*found]};
}

void StandIn::serveConnections() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Checked before the result of accept4(), which fails once the listener is shut down; a client
    // accepted at that moment is closed unanswered.
    if (stopping()) {
      if (connection >= 0) ::close(connection);
      return;
    }
    if (connection < 0) continue;
    handle(connection);
    ::close(connection);
  }
}

void StandIn::handle(int connection) {
  timeval timeout{5, 0};  // a client that sends nothing does not hold us
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string request;
  char buffer[4096];
  // Gathers pieces until the blank line that ends the headers, and searches the whole text so that
  // an end split between two reads is still found. A request body is not waited for.
  while (request.find("\r\n\r\n") == std::string::npos &&
         request.size() < kMaxRequest) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    // A hang-up, an error or five seconds without data ends the exchange here, with no reply and
    // no recorded line.
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  std::optional<Reply> reply;
  Fault fault;
  int trickleMs;
  {
    std::lock_guard lock(mutex_);
    if (recording_) requestLines_.push_back(line);
    // Copied under the lock, so that a slow client or a long fault does not keep the mutex while
    // the reply is sent.
    reply = fixed_;
    fault = fault_;
    trickleMs = trickleMs_;
  }
  if (!reply) {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    // The target lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
    // which leaves two characters, "/a".
    reply = first == std::string::npos || second == std::string::npos
                ? Reply{400, kNotFound}
                : answer(line.substr(first + 1, second - first - 1));
  }
  if (fault != Fault::none) {
    misbehave(connection, fault, *reply, trickleMs);
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply->status) + " " +
                     reason(reply->status) +
                     "\r\nContent-Type: application/xml\r\nContent-Length: " +
                     std::to_string(reply->body.size()) +
                     "\r\nConnection: close\r\n\r\n";
  sendAll(connection, head + reply->body);
  ::shutdown(connection, SHUT_WR);
}

void StandIn::misbehave(int connection, Fault fault, const Reply& reply,
                        int trickleMs) {
  // Only the body of the reply is used below, so even what would have been a 404 goes out under
  // this status line.
  const std::string status = "HTTP/1.1 200 OK\r\n";
  // Waits up to `ms`, or less when the client hangs up or the stand-in
  // stops; false then.
  const auto pause = [&](int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      pollfd p{connection, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char byte;
        // poll() also reports a hang-up as readable, and recv() then gives 0. A byte that did
        // arrive is dropped and the wait goes on.
        if (::recv(connection, &byte, 1, MSG_DONTWAIT) <= 0) return false;
      }
      if (stopping()) return false;
    }
    return true;
  };
  switch (fault) {
    case Fault::none:
    case Fault::closeAtOnce:
      return;
    case Fault::resetMidHeaders: {
      sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Le");
      linger reset{1, 0};  // close() now sends RST
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    case Fault::shortBody:
      sendAll(connection, status + "Content-Length: " +
                              std::to_string(reply.body.size() + 100) +
                              "\r\n\r\n" + reply.body);
      return;
    case Fault::brokenChunks:
      // The first chunk is valid: "<r/>x" is the five bytes announced. The fault comes with the
      // second size, "ZZ", after the client has accepted some data.
      sendAll(connection, status +
                              "Transfer-Encoding: chunked\r\n\r\n5\r\n<r/>"
                              "x\r\nZZ\r\nnot a chunk\r\n");
      return;
    case Fault::notHttp:
      sendAll(connection, "SSH-2.0-stand-in\r\nthis is not HTTP\r\n");
      return;
    case Fault::silent:
      while (pause(1000)) {
      }
      return;
    case Fault::trickle:
      sendAll(connection, status + "Content-Length: " +
                              std::to_string(reply.body.size()) + "\r\n\r\n");
      for (char c : reply.body) {
        // Comes before the first byte as well, so the headers stand alone for one interval.
        if (!pause(trickleMs)) return;
        sendAll(connection, std::string_view(&c, 1));
      }
      return;
    case Fault::endless: {
      sendAll(connection, status + "Transfer-Encoding: chunked\r\n\r\n");
      // The chunk size is written in hex: 4000 is the 0x4000, or 16384, bytes that follow.
      const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
      while (!stopping() &&
             ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
      }
      return;
    }
    case Fault::http10:
      sendAll(connection, "HTTP/1.0 200 OK\r\n\r\n" + reply.body);
      return;
  }
}

// Replaces a value already set, and clears both spellings of the exception list, since libcurl
// reads either and could then go past the proxy.
void useProxy(const std::string& proxyUrl) {
  ::setenv("http_proxy", proxyUrl.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
}

void useProxy(const StandIn& standIn) { useProxy(standIn.proxyUrl()); }

}  // namespace beacon_test
