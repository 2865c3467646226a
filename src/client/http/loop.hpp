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
#include "client/http/bases.hpp"
#include "client/http/channel.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// Paths that several loops fetch together, each taking the next one
// whenever a channel is free, so that none is left with a tail of slow ones.
class Batch {
 public:
  // A stop requested on `stop` ends the run (see `Stopped`).
  explicit Batch(std::span<const std::string> paths, std::stop_token stop = {}) noexcept
      : paths_(paths), stop_(std::move(stop)) {}

  // Each asked of a base: the base's text, then the path.
  std::span<const std::string> paths() const noexcept { return paths_; }
  // The index of the next path to ask, or none when all have been taken or
  // the batch stopped.
  std::optional<std::size_t> take() noexcept;
  // No path is taken from now on.
  void stop() noexcept { stopped_.store(true, std::memory_order_release); }
  bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
  bool cancelled() const noexcept { return stop_.stop_requested(); }
  bool cancellable() const noexcept { return stop_.stop_possible(); }
  // How many paths were taken: those from this index on were never asked.
  std::size_t taken() const noexcept;
  // A reply taken, or one that refused for good: refusals in a row past
  // `kRefusalsThatStop` stop the batch. Whether this one did.
  void noteTaken() noexcept { refusals_.store(0, std::memory_order_relaxed); }
  bool noteRefused() noexcept;

 private:
  std::span<const std::string> paths_;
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

// How failed exchanges are tried again.
struct RetryPolicy {
  int times = 0;                       // tries after the first
  std::chrono::milliseconds pause{0};  // before the first; doubled each time
  // The longest `Retry-After` waited for; one longer fails at once.
  std::chrono::milliseconds longestHold{60000};
};

// Where a run's exchanges go, and who is told of them: the hook, when
// there is one, with every exchange's end, retry and pause.
struct Service {
  Bases& bases;
  const Reporter& report;
  Bases::Mask only = ~Bases::Mask{0};  // the bases it may ask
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

// What became of a reply.
enum class Verdict {
  taken,   // a record that answers the question
  none,    // no record: the other bases are asked, should one have it
  misfit,  // a record that answers another question
};

// Takes the reply to the path at `index`, and says what it was; it throws
// `FetchError` of kind `status` for a status that refuses. An answer that
// does not fit is a stray reply, most likely: the connection is closed and
// the question asked again on a new one, once, with `lastTry` set, when
// what comes is what the service says.
using OnReply = std::function<Verdict(std::size_t index, Reply&& reply, bool lastTry)>;

// Whether a reply of this status that is no record is asked again.
bool statusTriedAgain(long status) noexcept;

// GETs the paths of `batch` over `channels` until none is left, each of
// the base `service.bases` picks, and hands each reply to `onReply` as it
// arrives.
//
// A round of an exchange asks its bases in turn: one that fails with kind
// `connect` or `timeout` before its reply, `tls` or `status` is asked of
// the next base at once, and so is one that has no record (of a base a
// `Retry-After` holds, once it has passed; not of one failing); the round
// ends with a record, or when every base it may ask was asked. It then fails
// unless a base said "no record" (then it has none), and is tried again
// as `retry` says when the last failure was of kind `connect` or `timeout`
// before its reply, or of kind `status` for a 408, 429 or 5xx (after a
// 429's or 503's `Retry-After` where one is given, which holds that base
// for every call). A base that fails is asked after the others for a while
// (the pause of a retry, growing with its failures in a row, a minute at
// most). An exchange that fails for good with kind `connect`, `timeout` or
// `tls`, or `kRefusalsThatStop` refusals in a row, stop the batch. A
// failure of libcurl's multi interface or of `poll` is the failure of the
// exchanges it hit, and stops the batch. Returns the exchanges that failed
// for good, in no particular order; any other exception (of `onReply`,
// the hook's `HookThrew`, `std::bad_alloc`, `Stopped`) ends the run and
// propagates. Every channel is idle again when it returns or throws.
std::vector<Failure> runBatch(std::span<Channel* const> channels, Batch& batch,
                              const Service& service, const RetryPolicy& retry,
                              const OnReply& onReply);

// One GET of `path` over `channel`, handed to `onReply` as `runBatch`
// does; throws its FetchError, or `Stopped` once `stop` is requested.
void fetchOne(Channel& channel, const std::string& path, const Service& service,
              const RetryPolicy& retry, const std::stop_token& stop, const OnReply& onReply);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_LOOP_HPP
