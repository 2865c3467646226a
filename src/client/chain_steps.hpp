// The rules of a walk along the chain, whichever way it asks: where it
// starts, which records it keeps, and where it ends.
#ifndef BEACON_CLIENT_CHAIN_STEPS_HPP
#define BEACON_CLIENT_CHAIN_STEPS_HPP

#include <cstdint>
#include <functional>
#include <optional>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// One query of the service by time stamp.
using Query = std::function<std::optional<Record>(std::int64_t timeStamp)>;

// The first record at or after `from`: the next one after `from - 1`, which
// does not exist for the smallest `from`, so there the one at `from` and,
// failing it, the next one after it.
std::optional<Record> firstRecord(const Query& current, const Query& next, std::int64_t from);

class ChainSteps {
 public:
  // A walk of the records in [from, to]; `from <= to`.
  ChainSteps(std::int64_t from, std::int64_t to) noexcept : from_(from), to_(to) {}

  enum class Step {
    past,    // not kept: it lies past `to`, and the walk ends
    last,    // kept, and the walk ends with it at `to`
    halt,    // kept, and the walk ends with it short of `to`: it does not
             // move forward, or its time stamp does not read
    onward,  // kept, and the walk goes on from it
  };

  // What becomes of `record`, given as the first or as the next after the
  // last one kept onward. A record kept onward is the new last one.
  //
  // One that does not move forward, or whose time stamp does not read,
  // is kept and ends the walk, so that a check of the records shows it and
  // no service can hold the walk for ever. One that moves forward by less
  // than the frequency both it and the last one give (the shorter, when
  // they differ) is no step of a chain: `FetchError` of kind `protocol`,
  // naming both, so that no service can make the walk longer than the
  // chain says it is, and a walk cut there never looks whole. A record that
  // gives a new frequency, and keeps to it, is walked on.
  Step take(const Record& record);

  // The time stamp of the last record kept onward; there must be one.
  std::int64_t lastTimeStamp() const noexcept { return *last_; }
  // The stamp its frequency says comes next: none when the frequency does
  // not read or is not positive, or the sum passes the 64-bit range.
  std::optional<std::int64_t> expectedNext() const noexcept;

 private:
  std::int64_t from_;
  std::int64_t to_;
  std::optional<std::int64_t> last_;
  std::optional<std::int64_t> frequency_;  // of the last, read and positive
};

// Whether `b - a`, for `a <= b`, is less than `d >= 0`; exact over the
// whole 64-bit range.
inline bool closerThan(std::int64_t a, std::int64_t b, std::int64_t d) noexcept {
  return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) <
         static_cast<std::uint64_t>(d);
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_CHAIN_STEPS_HPP
