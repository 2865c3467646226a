#include "client/http/channel.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

void check(CURLMcode code) {
  if (code == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLM_OK) throw FetchError(curl_multi_strerror(code));
}

}  // namespace

Channel::Channel(const Transport& transport)
    : exchange_(transport), multi_(makeMulti()) {
  sockets_.reserve(2);
}

Channel::~Channel() { cancel(); }

std::unique_ptr<CURLM, Channel::MultiDeleter> Channel::makeMulti() {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw std::bad_alloc();
  CURLM* const m = multi.get();
  check(curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, onSocket));
  check(curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this));
  check(curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, onTimer));
  check(curl_multi_setopt(m, CURLMOPT_TIMERDATA, this));
  // One connection, kept for the next transfer.
  check(curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 1L));
  check(curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, 1L));
  return multi;
}

bool Channel::strayBytesWaiting() const noexcept {
  if (kept_ == CURL_SOCKET_BAD) return false;
  char byte;
  // 0 is an orderly close and an error a broken connection: libcurl finds
  // both itself and connects again.
  return ::recv(kept_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void Channel::start(std::string_view base, std::string_view path) {
  // HTTP/1.1 replies answer requests in order: a connection with a reply
  // before its request cannot be trusted for the next one.
  if (renewDue_ || strayBytesWaiting()) {
    multi_ = makeMulti();
    sockets_.clear();
    timer_.reset();
    renewDue_ = false;
  }
  kept_ = CURL_SOCKET_BAD;
  exchange_.prepare(base, path);
  noteFailure(curl_multi_add_handle(multi_.get(), exchange_.handle()));
  busy_ = true;
}

void Channel::noteFailure(CURLMcode code) {
  // A multi handle that failed midway may keep broken state of its own
  // (libcurl 7.88, out of memory while noting a new socket, leaves the
  // socket's entry behind with its table freed, and the next transfer on a
  // socket of that number divides by zero): the next transfer gets a new one.
  if (code != CURLM_OK) renewDue_ = true;
  check(code);
}

void Channel::cancel() noexcept {
  if (!busy_) return;
  curl_multi_remove_handle(multi_.get(), exchange_.handle());
  exchange_.abandon();
  busy_ = false;
  kept_ = CURL_SOCKET_BAD;
}

void Channel::watch(std::vector<pollfd>& fds) const {
  fds.insert(fds.end(), sockets_.begin(), sockets_.end());
}

void Channel::act(curl_socket_t socket, int flags) {
  if (socket == CURL_SOCKET_TIMEOUT) timer_.reset();
  int running = 0;
  noteFailure(curl_multi_socket_action(multi_.get(), socket, flags, &running));
}

std::optional<CURLcode> Channel::result() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const CURLcode code = message->data.result;
    // Asked before the handle leaves: afterwards libcurl no longer knows it.
    curl_socket_t kept = CURL_SOCKET_BAD;
    if (code != CURLE_OK ||
        curl_easy_getinfo(exchange_.handle(), CURLINFO_ACTIVESOCKET, &kept) != CURLE_OK) {
      kept = CURL_SOCKET_BAD;
    }
    curl_multi_remove_handle(multi_.get(), exchange_.handle());
    busy_ = false;
    kept_ = kept;
    return code;
  }
  return std::nullopt;
}

int Channel::onSocket(CURL*, curl_socket_t socket, int what, void* self,
                      void*) noexcept {
  auto& sockets = static_cast<Channel*>(self)->sockets_;
  const auto found = std::find_if(sockets.begin(), sockets.end(),
                                  [socket](const pollfd& p) { return p.fd == socket; });
  if (what == CURL_POLL_REMOVE) {
    if (found != sockets.end()) sockets.erase(found);
    return 0;
  }
  const short events = static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) |
                                          (what & CURL_POLL_OUT ? POLLOUT : 0));
  if (found != sockets.end()) {
    found->events = events;
    return 0;
  }
  try {
    sockets.push_back({socket, events, 0});
  } catch (const std::bad_alloc&) {
    return -1;  // libcurl fails the transfer
  }
  return 0;
}

int Channel::onTimer(CURLM*, long timeoutMs, void* self) noexcept {
  // A moment, not a length: a wait that a socket event cuts short must not
  // start the time-out again.
  auto& timer = static_cast<Channel*>(self)->timer_;
  if (timeoutMs < 0) {
    timer.reset();
  } else {
    timer = Clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return 0;
}

}  // namespace Net::Beacon::detail
