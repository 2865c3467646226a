// The addresses a Client asks, in its order of preference, each with the
// pauses that keep exchanges off it for a while: the one the service asks
// for (`Retry-After`), which no exchange passes, and one after a failure,
// which sends exchanges to the other bases first. Shared by every call and
// thread of the Client. And the Client's hook, told what the calls meet.
#ifndef BEACON_CLIENT_BASES_HPP
#define BEACON_CLIENT_BASES_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/events.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

class Bases {
 public:
  using Clock = std::chrono::steady_clock;
  using Mask = std::uint64_t;  // a set of bases, by index
  static constexpr std::size_t kMost = 64;

  // `texts` as the URLs of the queries begin; at least one, at most kMost.
  explicit Bases(std::vector<std::string> texts);
  Bases(const Bases&) = delete;
  Bases& operator=(const Bases&) = delete;

  std::size_t size() const noexcept { return size_; }
  const std::string& text(std::size_t i) const noexcept { return bases_[i].text; }

  // The base to ask now, of those not in `passed`: the first in order that
  // is neither held nor failing, else the first that is not held; none
  // while every one is held.
  std::optional<std::size_t> pick(Mask passed, Clock::time_point now) const noexcept;
  // Whether base `i` is neither held nor failing at `now`; whether it is
  // failing.
  bool unpaused(std::size_t i, Clock::time_point now) const noexcept;
  bool failing(std::size_t i, Clock::time_point now) const noexcept;
  // When the first base not in `passed` stops being held.
  Clock::time_point unheldAt(Mask passed) const noexcept;

  // The service at base `i` asked for a pause until `until`.
  void hold(std::size_t i, Clock::time_point until) noexcept;
  // Base `i` failed an exchange: the how many-th in a row; it is failing
  // until `until`.
  int failed(std::size_t i) noexcept;
  void failingUntil(std::size_t i, Clock::time_point until) noexcept;
  // Base `i` gave a reply that was taken.
  void answered(std::size_t i) noexcept;
  // The base that last gave a reply that was taken; the first before any.
  std::size_t lastAnswered() const noexcept { return last_.load(std::memory_order_relaxed); }

 private:
  struct Base {
    std::string text;
    std::atomic<Clock::rep> heldUntil{Clock::time_point::min().time_since_epoch().count()};
    std::atomic<Clock::rep> failingUntil{Clock::time_point::min().time_since_epoch().count()};
    std::atomic<int> failures{0};
  };

  std::unique_ptr<Base[]> bases_;  // atomics stay where they are
  std::size_t size_;
  std::atomic<std::size_t> last_{0};
};

// What the Client's hook threw, on its way to the call that ran it past
// every handler of the library's own failures.
struct HookThrew {
  std::exception_ptr error;
};

// The Client's hook; empty when it has none.
class Reporter {
 public:
  Reporter() = default;
  explicit Reporter(std::function<void(const Event&)> hook) : hook_(std::move(hook)) {}
  explicit operator bool() const noexcept { return static_cast<bool>(hook_); }
  // Tells the hook, if there is one; throws `HookThrew` with what it throws.
  void operator()(const Event& event) const {
    if (!hook_) return;
    try {
      hook_(event);
    } catch (...) {
      throw HookThrew{std::current_exception()};
    }
  }

 private:
  std::function<void(const Event&)> hook_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_BASES_HPP
