/*
 * Downloads a list of URLs on the calling thread, never more than a fixed width at once. Each
 * round of `run` fills the free places, lets curl_multi_perform advance the transfers, takes out
 * those that ended, and waits in curl_multi_poll while others go on. Exchanges and connections
 * stay with the lane for later runs, so two runs must not overlap.
 */
#include "client/lane.hpp"

#include <algorithm>
#include <new>

namespace Net::Beacon::detail {

namespace {

void check(CURLMcode code) {
  if (code == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLM_OK) throw FetchError(curl_multi_strerror(code));
}

}  // namespace

// `width` has to be at least 1: with 0, `run` could start none of its URLs and its loop would not
// end.
Lane::Lane(const Transport& transport, int width)
    : transport_(transport), width_(width) {
  initLibcurl();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::bad_alloc();
  // Keep every connection a full run opened, for the next run.
  check(curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS,
                          static_cast<long>(width)));
  check(curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                          static_cast<long>(width)));
}

std::vector<Lane::Failure> Lane::run(
    std::span<const std::string> urls,
    const std::function<void(std::size_t, Bytes&&)>& onBody) {
  struct Active {
    Exchange* exchange;
    std::size_t index;
  };
  std::vector<Active> active;
  std::vector<Exchange*> idle;
  for (const auto& e : exchanges_) idle.push_back(e.get());
  CURLM* const multi = multi_.get();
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
  std::size_t next = 0;
  const std::size_t width = static_cast<std::size_t>(width_);
  while (next < urls.size() || !active.empty()) {
    // With width 2 and five URLs, 0 and 1 start first; once 0 ends, 2 takes its place in the next
    // round.
    for (; active.size() < width && next < urls.size(); ++next) {
      if (idle.empty()) {
        exchanges_.push_back(std::make_unique<Exchange>(transport_));
        idle.push_back(exchanges_.back().get());
      }
      Exchange* exchange = idle.back();
      exchange->prepare(urls[next]);
      check(curl_multi_add_handle(multi, exchange->handle()));
      idle.pop_back();
      active.push_back({exchange, next});
    }
    int running = 0;
    check(curl_multi_perform(multi, &running));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto done = std::find_if(
          active.begin(), active.end(), [message](const Active& a) {
            return a.exchange->handle() == message->easy_handle;
          });
      if (done == active.end()) continue;
      // Copied and read out before the erase and the removal, which invalidate `done` and
      // libcurl's message.
      const Active finished = *done;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, finished.exchange->handle());
      active.erase(done);
      idle.push_back(finished.exchange);
      try {
        onBody(finished.index, finished.exchange->finish(result));
      } catch (const FetchError& e) {
        failures.emplace_back(finished.index, e.description());
      }
    }
    // `running` is 0 once all have ended: then the next round starts at once. Otherwise wait for
    // socket activity, a second at most.
    if (running > 0) check(curl_multi_poll(multi, nullptr, 0, 1000, nullptr));
  }
  // Failures were noted in order of completion; callers get them by index.
  std::sort(failures.begin(), failures.end());
  return failures;
}

// Either the callback fills `body` or the one failure is thrown, rebuilt from its text.
Bytes Lane::fetch(const std::string& url) {
  Bytes body;
  const auto failures = run(std::span(&url, 1),
                            [&body](std::size_t, Bytes&& b) { body = std::move(b); });
  if (!failures.empty()) throw FetchError(failures.front().second);
  return body;
}

}  // namespace Net::Beacon::detail
