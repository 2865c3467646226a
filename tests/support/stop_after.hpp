// A stop request that comes by itself after a while: to end a wait on
// purpose, or to keep a wait that hangs from holding up the test run.
#ifndef BEACON_TESTS_SUPPORT_STOP_AFTER_HPP
#define BEACON_TESTS_SUPPORT_STOP_AFTER_HPP

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

namespace beacon_test {

class StopAfter {
 public:
  explicit StopAfter(std::chrono::milliseconds delay)
      : timer_([this, delay](std::stop_token ended) {
          std::mutex mutex;
          std::condition_variable_any woken;
          std::unique_lock lock(mutex);
          if (!woken.wait_for(lock, ended, delay, [] { return false; }) &&
              !ended.stop_requested()) {
            source_.request_stop();
          }
        }) {}
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  bool stopped() const { return source_.stop_requested(); }

 private:
  std::stop_source source_;
  std::jthread timer_;  // last, so that it ends first
};

// Milliseconds and seconds since the Unix epoch on the system clock.
inline std::int64_t millisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
inline std::int64_t secondsNow() { return millisNow() / 1000; }

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_STOP_AFTER_HPP
