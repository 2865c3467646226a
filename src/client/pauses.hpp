// Waiting for records: time on the system clock and on the steady clock in
// whole milliseconds, held within the 64-bit range whatever the time stamps,
// sleeps that a stop request cuts short, and pauses that grow.
#ifndef BEACON_CLIENT_PAUSES_HPP
#define BEACON_CLIENT_PAUSES_HPP

#include <chrono>
#include <cstdint>
#include <limits>
#include <stop_token>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// `a + b` and `a - b`, held within the 64-bit range.
constexpr std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}
constexpr std::int64_t saturatedSub(std::int64_t a, std::int64_t b) noexcept {
  if (b == std::numeric_limits<std::int64_t>::min()) {
    return a >= 0 ? std::numeric_limits<std::int64_t>::max() : a - b;
  }
  return saturatedAdd(a, -b);
}

// `seconds` in milliseconds, held within the 64-bit range.
constexpr std::int64_t millisOf(std::int64_t seconds) noexcept {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (seconds > kLimit) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return seconds * 1000;
}

// Milliseconds since the Unix epoch on the system clock.
std::int64_t millisNow() noexcept;

// Sleeps until `millisNow()` reaches `until`, or until `stop` is requested:
// false then. Follows the system clock should it be set meanwhile.
bool sleepUntil(std::int64_t until, const std::stop_token& stop);

// Milliseconds on the steady clock, from a start of its own: for waits that
// setting the system clock must not move.
std::int64_t steadyMillisNow() noexcept;

// Sleeps until `steadyMillisNow()` reaches `until`, or until `stop` is
// requested: false then.
bool sleepUntilSteady(std::int64_t until, const std::stop_token& stop);

// Pauses that double from `first` up to `most`, each shortened by up to a
// quarter at random, so that many callers failing at once do not come back
// in step.
class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds most) noexcept
      : first_(first), most_(most), next_(first) {}

  // The pause to take now, in milliseconds; the one after is twice as long.
  std::int64_t take();
  // From the first pause again.
  void reset() noexcept { next_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds most_;
  std::chrono::milliseconds next_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_PAUSES_HPP
