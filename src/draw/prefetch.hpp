// A hint to fetch memory that is about to be used: the draws look up a
// million slots at random, each likely a miss, and hash a batch of values
// before touching the slots of the first.
#ifndef BEACON_DRAW_PREFETCH_HPP
#define BEACON_DRAW_PREFETCH_HPP

#include <cstddef>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// How many values the draws hash before using the first of them: enough
// time for its memory to arrive.
inline constexpr std::size_t kHashedAhead = 16;

inline void prefetch([[maybe_unused]] const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#endif
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_DRAW_PREFETCH_HPP
