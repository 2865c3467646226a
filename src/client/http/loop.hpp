// The exchanges of one call of a Client, run over the channels it holds,
// all on the calling thread: each channel's transfer is driven as its
// sockets become ready, and a channel that is done takes the next URL.
#ifndef BEACON_CLIENT_LOOP_HPP
#define BEACON_CLIENT_LOOP_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "beacon/queries.hpp"
#include "client/http/channel.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// URLs that several loops fetch together, each taking the next one
// whenever a channel is free, so that none is left with a tail of slow ones.
class Batch {
 public:
  // A stop requested on `stop` ends the run (see `Stopped`).
  explicit Batch(std::span<const std::string> urls, std::stop_token stop = {}) noexcept
      : urls_(urls), stop_(std::move(stop)) {}

  std::span<const std::string> urls() const noexcept { return urls_; }
  // The index of the next URL to ask, or none when all have been taken or
  // the batch stopped.
  std::optional<std::size_t> take() noexcept;
  // No URL is taken from now on.
  void stop() noexcept { stopped_.store(true, std::memory_order_release); }
  bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
  bool cancelled() const noexcept { return stop_.stop_requested(); }
  bool cancellable() const noexcept { return stop_.stop_possible(); }
  // How many URLs were taken: those from this index on were never asked.
  std::size_t taken() const noexcept;
  // A reply taken, or one that refused for good: refusals in a row past
  // `kRefusalsThatStop` stop the batch. Whether this one did.
  void noteTaken() noexcept { refusals_.store(0, std::memory_order_relaxed); }
  bool noteRefused() noexcept;

 private:
  std::span<const std::string> urls_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<int> refusals_{0};
  std::stop_token stop_;
};

// Thrown by a run whose batch's stop was requested, within a tenth of a
// second of the request, with its transfers ended and its channels idle.
struct Stopped {};

// Whether a failure of this kind stops a batch: no connection to be had.
bool stopsBatches(FetchError::Kind kind) noexcept;

// How many replies in a row that fail with kind `status` stop a batch: the
// service is refusing.
inline constexpr int kRefusalsThatStop = 8;

// A pause the service asked for (`Retry-After`), shared by every call of a
// Client: no exchange starts before it ends.
class Hold {
 public:
  using Clock = Channel::Clock;
  Clock::time_point until() const noexcept {
    return Clock::time_point(Clock::duration(until_.load(std::memory_order_acquire)));
  }
  // Held until `moment` at least.
  void extend(Clock::time_point moment) noexcept;

 private:
  std::atomic<Clock::rep> until_{Clock::time_point::min().time_since_epoch().count()};
};

// How failed exchanges are tried again.
struct RetryPolicy {
  int times = 0;                       // tries after the first
  std::chrono::milliseconds pause{0};  // before the first; doubled each time
  // The longest `Retry-After` waited for; one longer fails at once.
  std::chrono::milliseconds longestHold{60000};
  Hold* hold = nullptr;  // where a `Retry-After` is kept, if anywhere
};

struct Failure {
  std::size_t index;
  FetchError error;
};

// A reply as it came: its status and its body, exactly as received.
struct Reply {
  long status = 0;
  Bytes body;
};

// Takes the reply to the URL at `index`, and says whether it fits the
// question; it throws `FetchError` of kind `status` for a status that
// refuses. An answer that does not fit is a stray reply, most likely: the
// connection is closed and the question asked again on a new one, once,
// with `lastTry` set, when what comes is what the service says.
using OnReply = std::function<bool(std::size_t index, Reply&& reply, bool lastTry)>;

// Whether a reply of this status that is no record is asked again.
bool statusTriedAgain(long status) noexcept;

// GETs URLs of `batch` over `channels` until none is left, and hands each
// reply to `onReply` as it arrives. An exchange that fails with kind
// `connect` or `timeout` before its reply, or with kind `status` for a
// 408, 429 or 5xx, is tried again as `retry` says (after a 429's or 503's
// `Retry-After` where one is given, kept in `retry.hold` for every call);
// one that fails for good with kind `connect`, `timeout` or `tls`, or
// `kRefusalsThatStop` refusals in a row, stop the batch. A failure of
// libcurl's multi interface or of `poll` is the failure of the exchanges
// it hit, and stops the batch. Returns the exchanges that failed for
// good, in no particular order; any other exception (of `onReply`,
// `std::bad_alloc`, `Stopped`) ends the run and propagates. Every channel
// is idle again when it returns or throws.
std::vector<Failure> runBatch(std::span<Channel* const> channels, Batch& batch,
                              const RetryPolicy& retry, const OnReply& onReply);

// One GET over `channel`, handed to `onReply` as `runBatch` does; throws
// its FetchError, or `Stopped` once `stop` is requested.
void fetchOne(Channel& channel, const std::string& url, const RetryPolicy& retry,
              const std::stop_token& stop, const OnReply& onReply);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_LOOP_HPP
