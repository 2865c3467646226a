/// @file
/// beacon: what a Client is doing, told to a hook of its own
/// (`ClientOptions::onEvent`, \<beacon/client.hpp\>) as it happens.
///
/// Included by \<beacon/client.hpp\>; it may also be included on its own.
///
/// Example: every exchange and pause on standard error.
///
/// @code{.cpp}
///   using namespace Net::Beacon;
///   ClientOptions options;
///   options.onEvent = [](const Event& e) {
///     if (e.kind == Event::Kind::exchange) {
///       std::cerr << e.base << e.path << ": " << e.httpStatus << " in "
///                 << e.elapsed.count() << " us"
///                 << (e.failure ? " failed: " + std::string(e.description) : "") << '\n';
///     } else if (e.kind == Event::Kind::retry || e.kind == Event::Kind::hold) {
///       std::cerr << e.base << ": waiting " << e.pause.count() << " ms\n";
///     }
///   };
///   const Client client({"https://beacon.example.org", "https://mirror.example.net/beacon"},
///                       options);
/// @endcode

#ifndef BEACON_EVENTS_HPP
#define BEACON_EVENTS_HPP

#include <chrono>       // std::chrono::microseconds, std::chrono::milliseconds
#include <cstdint>      // std::int64_t
#include <optional>     // std::optional
#include <string_view>  // std::string_view

#include "beacon/queries.hpp"  // FetchError::Kind

namespace Net::Beacon::inline BEACON_ABI {

/// One thing a Client did or met. Which fields mean something depends on
/// `kind`; the others are empty or 0. The texts are valid only during the
/// hook's call: a hook that keeps one copies it.
struct Event {
  /// What happened.
  enum class Kind {
    /// An exchange ended: `base`, `path`, `httpStatus` (0 without a reply),
    /// `failure` and `description` when it failed (none when a reply was
    /// taken: a record, or "no record"), `elapsed` from its start.
    exchange,
    /// A failed exchange is to be asked again: of `base`, after `pause`.
    /// At once (a `pause` of 0) of the next base, in the same round of the
    /// bases, `attempt` its number (from 0); after a pause, a new round,
    /// `attempt` the retry's number (from 1).
    retry,
    /// `base` asked for a pause (`Retry-After`) of `pause`: no call of the
    /// Client asks it until that has passed.
    hold,
    /// A watch fetches the records stamped from `from` to `to` many at
    /// once, more than one being due.
    catchUp,
    /// A watch was answered with the record stamped `from`, no later than
    /// `to`, the last one it gave or began from: a stale answer, asked again.
    stale,
    /// A watch's timeline, anchored (again) on the newest record, is `ahead`
    /// of the system clock (negative: behind), as `Watch::timelineAhead`
    /// says: the clock is wrong, or the service published nothing for a while.
    clock,
  };

  Kind kind;  ///< what happened
  std::string_view base{};  ///< as `Client::base` writes it
  std::string_view path{};  ///< "/rest/record/1766246400"
  int httpStatus = 0;  ///< of the reply; 0 without one
  std::optional<FetchError::Kind> failure{};  ///< how the exchange failed, if it did
  std::string_view description{};  ///< the failure's text
  std::chrono::microseconds elapsed{0};  ///< from the exchange's start
  std::chrono::milliseconds pause{0};  ///< before the next ask
  int attempt = 0;  ///< the retry's number, or the base's in a round
  std::int64_t from = 0;  ///< the first stamp concerned
  std::int64_t to = 0;  ///< the last stamp concerned
  std::chrono::milliseconds ahead{0};  ///< of the system clock (negative: behind)
};

/// The kind's name as written in the code: "exchange", "retry", ...
[[nodiscard]] BEACON_API std::string_view kindName(Event::Kind kind) noexcept;

}  // namespace Net::Beacon

#endif  // BEACON_EVENTS_HPP
