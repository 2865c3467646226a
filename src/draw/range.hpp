// The values [low, high] of a draw, counted as offsets from `low`.
#ifndef BEACON_DRAW_RANGE_HPP
#define BEACON_DRAW_RANGE_HPP

#include <cstdint>
#include <stdexcept>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// The number of values from `low` to `high`, 0 standing for 2^64 (the whole
// 64-bit range). Throws `std::invalid_argument` when `high < low`.
inline std::uint64_t rangeSize(std::int64_t low, std::int64_t high) {
  if (high < low) throw std::invalid_argument("beacon: a draw's high bound is below its low");
  // In unsigned arithmetic, which wraps: 2^64 comes out as 0.
  return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
}

// `low + offset`, for an offset within the range. The offset may pass the
// largest signed value (when `low` is negative), so the sum is taken
// unsigned, where it wraps to the value it stands for.
inline std::int64_t atOffset(std::int64_t low, std::uint64_t offset) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_DRAW_RANGE_HPP
