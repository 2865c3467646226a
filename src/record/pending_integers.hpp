// The integer fields of a decoded record, converted at first use.
#ifndef BEACON_RECORD_PENDING_INTEGERS_HPP
#define BEACON_RECORD_PENDING_INTEGERS_HPP

#include <atomic>
#include <cstdint>
#include <variant>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

// The texts of a decoded record's three integer fields and the outcome of
// converting each, shared by the copies of a record.
//
// Each cell converts once: the first user claims the cell and converts,
// users that meet it meanwhile wait the few nanoseconds that takes, later
// users read the kept outcome (a value, or no reading). The outcome is
// stored, never thrown out of the once-only step, so a failure is not
// converted again. (std::call_once would do, but glibc's pthread_once makes
// a system call on every first run, which costs more than the conversion.)
class PendingIntegers {
 public:
  // An element's text: as bytes when all its characters are below 256 (the
  // usual case, which needs no allocation of its own), else as Text.
  using IntegerText = std::variant<Bytes, Text>;

  PendingIntegers(IntegerText frequency, IntegerText timeStamp,
                  IntegerText statusCode);

  // The integer of field `index` (0 frequency, 1 time stamp, 2 status code);
  // throws `ReadError` when its text has no reading.
  std::int64_t get(std::size_t index) const;

 private:
  enum State : unsigned char { pending, converting, converted, failed };
  struct Cell {
    mutable IntegerText text;  // released once it has read
    mutable std::int64_t value = 0;
    mutable std::atomic<State> state{pending};
  };
  Cell cells_[3];
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_PENDING_INTEGERS_HPP
