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

namespace Net::Beacon::detail {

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

 private:
  std::span<const std::string> urls_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::stop_token stop_;
};

// Thrown by a run whose batch's stop was requested, within a tenth of a
// second of the request, with its transfers ended and its channels idle.
struct Stopped {};

// Whether a failure of this kind stops a batch: no connection to be had.
bool stopsBatches(FetchError::Kind kind) noexcept;

// How failed exchanges are tried again.
struct RetryPolicy {
  int times = 0;                      // tries after the first
  std::chrono::milliseconds pause{0};  // before the first; doubled each time
};

struct Failure {
  std::size_t index;
  FetchError error;
};

// GETs URLs of `batch` over `channels` until none is left, and hands each
// body to `onBody(index, body)` as it arrives. An exchange that fails with
// kind `connect` or `timeout` is tried again as `retry` says; one that fails
// for good with kind `connect`, `timeout` or `tls` stops the batch. Returns
// the exchanges that failed for good, in no particular order; any other
// exception (of `onBody`, or `std::bad_alloc`) ends the run and propagates.
// Every channel is idle again when it returns or throws.
std::vector<Failure> runBatch(std::span<Channel* const> channels, Batch& batch,
                              const RetryPolicy& retry,
                              const std::function<void(std::size_t, Bytes&&)>& onBody);

// One GET over `channel`, tried again as `retry` says; throws its
// FetchError, or `Stopped` once `stop` is requested.
Bytes fetchOne(Channel& channel, const std::string& url, const RetryPolicy& retry,
               std::stop_token stop = {});

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_LOOP_HPP
