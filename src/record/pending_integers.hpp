// The integer fields of a decoded record, converted at first use.
#ifndef BEACON_RECORD_PENDING_INTEGERS_HPP
#define BEACON_RECORD_PENDING_INTEGERS_HPP

#include <cstdint>
#include <mutex>  // std::once_flag
#include <optional>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

// The texts of a decoded record's three integer fields and the outcome of
// converting each. Shared, immutable in appearance, by copies of a record.
//
// Each cell converts once. The outcome (a value, or no reading) is stored in
// the cell rather than thrown out of std::call_once, which would re-run the
// conversion on the next use.
class PendingIntegers {
 public:
  PendingIntegers(Text frequency, Text timeStamp, Text statusCode);

  // The integer of field `index` (0 frequency, 1 time stamp, 2 status code);
  // throws `ReadError` when its text has no reading.
  std::int64_t get(std::size_t index) const;

 private:
  struct Cell {
    mutable Text text;  // released once it has read
    mutable std::once_flag once;
    mutable std::optional<std::int64_t> value;  // empty after once: no reading
  };
  Cell cells_[3];
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_PENDING_INTEGERS_HPP
