// The chain of a live stand-in: it grows on its clock (the system clock, or
// one set ahead or behind it), one signed record every `frequency` seconds,
// each made when a request first finds it due and served from its
// publication time, and it can be made to skip a record that then shows up
// late.
#ifndef BEACON_STAND_IN_LIVE_CHAIN_HPP
#define BEACON_STAND_IN_LIVE_CHAIN_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/service.hpp"

namespace beacon_test {

class Signer;

// Thread-safe: each call takes the chain's lock, and first makes every
// record due by the clock's time (one signing each).
class LiveChain {
 public:
  using SystemClock = std::chrono::system_clock;

  // `length` records, the last stamped at the latest multiple of
  // `frequency` published by now, the first with status 1, signed by
  // `signer`, which is to outlive the chain. Each record is published
  // `delay` after its stamp, on a clock `ahead` of the system clock. Throws
  // std::invalid_argument when `frequency` is not positive.
  LiveChain(const Signer& signer, std::size_t length, std::int64_t frequency,
            std::chrono::milliseconds delay = std::chrono::milliseconds(0),
            std::chrono::milliseconds ahead = std::chrono::milliseconds(0));
  LiveChain(const LiveChain&) = delete;
  LiveChain& operator=(const LiveChain&) = delete;

  // The records made at the start; they never change.
  std::shared_ptr<const Service> start() const { return start_; }

  // The answer to a request for `target` from the records served now.
  Reply answer(std::string_view target);
  // The stray reply of Fault::extraReply to `asked`, from the same records.
  std::string strayReply(const Reply& asked);
  // A copy of the records served now, oldest first.
  std::vector<std::string> documents();
  // The newest of them, if there is one.
  std::optional<std::string> newest();

  // The next record due is never made; the one after it has status 2 and
  // is served only from `late` after its publication time, the records
  // after it no sooner. Replaces a skip not yet due.
  void skipNext(std::chrono::milliseconds late);

 private:
  // A record made and not yet served, and when it may be.
  struct Pending {
    std::string document;
    SystemClock::time_point servedFrom;
  };
  struct Skip {
    std::int64_t timeStamp;  // of the record never made
    std::chrono::milliseconds late;
  };

  // The chain's clock.
  SystemClock::time_point clockNow() const { return SystemClock::now() + ahead_; }
  // Under the lock: makes the records due by `now`, on the chain's clock,
  // and serves those whose time has come, in chain order.
  void grow(SystemClock::time_point now);

  const Signer& signer_;
  const std::int64_t frequency_;
  const std::chrono::milliseconds delay_;
  const std::chrono::milliseconds ahead_;
  std::shared_ptr<const Service> start_;

  std::mutex mutex_;
  Service served_;
  std::deque<Pending> pending_;
  std::int64_t lastMade_;   // the stamp of the newest record made (of the start's end if none)
  std::string lastOutput_;  // that record's output value; empty when none was made
  std::optional<Skip> skip_;
  std::mt19937_64 random_;  // the seed values
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_LIVE_CHAIN_HPP
