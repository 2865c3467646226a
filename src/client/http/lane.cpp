/*
 * Downloads many URLs on the calling thread through libcurl's multi socket interface. Two
 * callbacks note which sockets to watch and how long to wait; `run` polls on that and reports what
 * became ready, which in turn makes libcurl update both. An exchange goes from idle to active when
 * it gets a URL and back when its transfer ends, so handles are reused. A failed transfer is
 * recorded while the others go on.
 */
#include "client/http/lane.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>

namespace Net::Beacon::detail {

namespace {

void check(CURLMcode code) {
  if (code == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLM_OK) throw FetchError(curl_multi_strerror(code));
}

}  // namespace

Lane::Lane(const Transport& transport) : transport_(transport) {
  initLibcurl();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::bad_alloc();
  CURLM* const m = multi_.get();
  check(curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, onSocket));
  check(curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this));
  check(curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, onTimer));
  check(curl_multi_setopt(m, CURLMOPT_TIMERDATA, this));
}

// Keeps one entry per socket, its interest updated in place: CURL_POLL_INOUT carries both bits and
// yields POLLIN | POLLOUT. No exception may pass through libcurl's C frames, hence the error
// return.
int Lane::onSocket(CURL*, curl_socket_t socket, int what, void* self,
                   void*) noexcept {
  auto& sockets = static_cast<Lane*>(self)->sockets_;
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

// Only notes the wish, so that libcurl is not called again from inside its own callback; `run`
// acts on it later.
int Lane::onTimer(CURLM*, long timeoutMs, void* self) noexcept {
  static_cast<Lane*>(self)->timeoutMs_ = timeoutMs;
  return 0;
}

// Both callbacks may run inside this call and change `sockets_` and `timeoutMs_`. `running` is
// there because libcurl demands it; `run` judges by `active`.
void Lane::act(curl_socket_t socket, int events, int& running) {
  check(curl_multi_socket_action(multi_.get(), socket, events, &running));
}

std::vector<Lane::Failure> Lane::run(
    Batch& batch, int width,
    const std::function<void(std::size_t, Bytes&&)>& onBody) {
  CURLM* const multi = multi_.get();
  // As many connections as exchanges at once, and every one kept for the
  // next run; libcurl closes the oldest idle ones beyond that.
  check(curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(width)));
  check(curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS,
                          static_cast<long>(width)));
  struct Active {
    Exchange* exchange;
    std::size_t index;
  };
  std::vector<Active> active;
  std::vector<Exchange*> idle;
  for (const auto& e : exchanges_) idle.push_back(e.get());
  // Whatever ends the run, no exchange stays in the multi handle.
  struct Detach {
    CURLM* multi;
    std::vector<Active>& active;
    ~Detach() {
      for (const Active& a : active) {
        curl_multi_remove_handle(multi, a.exchange->handle());
      }
    }
  } detach{multi, active};

  std::vector<Failure> failures;
  const auto atOnce = static_cast<std::size_t>(width);
  const std::size_t size = batch.urls.size();
  bool more = true;
  while (more || !active.empty()) {
    // Finished transfers leave first, so that their places are filled
    // before any wait: a wait with a place empty runs the lane narrower.
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto done = std::find_if(
          active.begin(), active.end(), [message](const Active& a) {
            return a.exchange->handle() == message->easy_handle;
          });
      if (done == active.end()) continue;
      // Copied, as the erase below invalidates `done`; the result is likewise read before the
      // handle is removed, after which libcurl's message is no longer valid.
      const Active finished = *done;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, finished.exchange->handle());
      active.erase(done);
      idle.push_back(finished.exchange);
      // The exchange is already idle here, so an exception leaving `onBody` finds the lists
      // consistent. A FetchError from `onBody` itself is recorded as a failure too.
      try {
        onBody(finished.index, finished.exchange->finish(result));
      } catch (const FetchError& e) {
        failures.emplace_back(finished.index, e.description());
      }
    }
    while (more && active.size() < atOnce) {
      // The counter is shared by the lanes and hands out each index once; relaxed order suffices,
      // as only the number matters. With 3 URLs and two lanes, 0 to 2 are fetched, and drawing 3
      // and 4 tells the two lanes to take no more.
      const std::size_t next = batch.next.fetch_add(1, std::memory_order_relaxed);
      if (next >= size) {
        more = false;
        break;
      }
      if (idle.empty()) {
        exchanges_.push_back(std::make_unique<Exchange>(transport_));
        idle.push_back(exchanges_.back().get());
      }
      Exchange* exchange = idle.back();
      exchange->prepare(batch.urls[next]);
      check(curl_multi_add_handle(multi, exchange->handle()));
      // Moved from idle to active only once libcurl has accepted the handle, so `Detach` removes
      // none that was not added.
      idle.pop_back();
      active.push_back({exchange, next});
    }
    int running = 0;
    if (timeoutMs_ == 0) {
      act(CURL_SOCKET_TIMEOUT, 0, running);
      continue;
    }
    if (active.empty()) continue;
    // Wait for a socket, or for libcurl's time-out (capped, so that a
    // missed wish costs a second at most).
    const int wait =
        timeoutMs_ < 0 ? 1000 : static_cast<int>(std::min(timeoutMs_, 1000L));
    // `wait` comes out as 1000 for both -1 and 4000, and as 250 for 250.
    const int ready = ::poll(sockets_.data(), sockets_.size(), wait);
    if (ready < 0 && errno != EINTR) {
      if (errno == ENOMEM) throw std::bad_alloc();
      throw FetchError("beacon: waiting for the connections failed: " +
                       std::system_category().message(errno));
    }
    // Time ran out or a signal came: libcurl checks its own timers against the clock, so being
    // early does no harm.
    if (ready <= 0) {
      act(CURL_SOCKET_TIMEOUT, 0, running);
      continue;
    }
    // Acting changes the list of sockets: what is ready is noted first.
    ready_.clear();
    for (const pollfd& p : sockets_) {
      if (p.revents == 0) continue;
      ready_.push_back({p.fd, (p.revents & POLLIN ? CURL_CSELECT_IN : 0) |
                                  (p.revents & POLLOUT ? CURL_CSELECT_OUT : 0) |
                                  (p.revents & (POLLERR | POLLHUP | POLLNVAL)
                                       ? CURL_CSELECT_ERR
                                       : 0)});
    }
    for (const auto& [socket, flags] : ready_) act(socket, flags, running);
  }
  // Transfers end in arbitrary order; indices are unique, so they alone decide the sort.
  std::sort(failures.begin(), failures.end());
  return failures;
}

// One URL gives either a body or a single failure, whose text alone is carried into the new
// FetchError.
Bytes Lane::fetch(const std::string& url) {
  Bytes body;
  Batch one{std::span(&url, 1)};
  const auto failures = run(one, 1,
                            [&body](std::size_t, Bytes&& b) { body = std::move(b); });
  if (!failures.empty()) throw FetchError(failures.front().second);
  return body;
}

}  // namespace Net::Beacon::detail
