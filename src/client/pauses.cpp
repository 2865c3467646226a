/*
 * Blocks the calling thread until a clock reaches a given reading or a stop is requested, and
 * works out growing pauses. Both sleeps share one loop and differ only in the clock passed to it.
 * `Backoff` only computes a length and does not sleep.
 */
#include "client/pauses.hpp"

#include <algorithm>
#include <condition_variable>  // std::condition_variable_any
#include <mutex>
#include <random>

namespace Net::Beacon::inline BEACON_ABI::detail {

std::int64_t millisNow() noexcept {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steadyMillisNow() noexcept {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The waits run on the steady clock: a minute at a time, `now` read again
// after each, so that setting the system clock is followed.
template <class Now>
bool sleepUntilOn(Now now, std::int64_t until, const std::stop_token& stop) {
  constexpr std::int64_t kLongestStretch = 60'000;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  for (;;) {
    // Checked before the time, so a stop wins even when `until` has already passed.
    if (stop.stop_requested()) return false;
    const std::int64_t left = saturatedSub(until, now());
    if (left <= 0) return true;
    // Nothing notifies `woken`: only a stop or the timeout ends this wait, and the false predicate
    // sends spurious wakeups back to sleep.
    woken.wait_for(lock, stop, std::chrono::milliseconds(std::min(left, kLongestStretch)),
                   [] { return false; });
  }
}

}  // namespace

bool sleepUntil(std::int64_t until, const std::stop_token& stop) {
  return sleepUntilOn(millisNow, until, stop);
}

bool sleepUntilSteady(std::int64_t until, const std::stop_token& stop) {
  return sleepUntilOn(steadyMillisNow, until, stop);
}

std::int64_t Backoff::take() {
  // One generator per thread, so drawing needs no lock.
  thread_local std::minstd_rand random{std::random_device{}()};
  const std::int64_t pause = next_.count();
  next_ = std::min(next_ * 2, most_);
  // A pause of 1000 gives 750 to 1000; one under 4 is never shortened, as the division yields 0.
  std::uniform_int_distribution<std::int64_t> jitter(0, pause / 4);
  return pause - jitter(random);
}

}  // namespace Net::Beacon::detail
