// The offsets a distinct draw has drawn so far: a flat table, open
// addressing with linear probing, sized once for the whole draw. A node-based
// std::unordered_set allocates a node a value and chases a pointer a probe;
// at a million values that tripled a draw's time.
#ifndef BEACON_DRAW_OFFSET_SET_HPP
#define BEACON_DRAW_OFFSET_SET_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

class OffsetSet {
 public:
  // Room for `count` offsets, kept at most half full. Throws
  // `std::length_error` when that cannot be addressed.
  explicit OffsetSet(std::size_t count);

  // Asks the processor to fetch the slot where `offset`'s search starts, so
  // that an `insert` soon after does not wait for memory.
  void prefetch(std::uint64_t offset) const noexcept;

  // Adds `offset`; false when it was there already. At most the `count`
  // given to the constructor may be added.
  bool insert(std::uint64_t offset) noexcept;

 private:
  // Offsets are stored as they are; `kEmpty` marks a free slot, and the
  // offset equal to it, possible only in the whole 64-bit range, is held
  // apart.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  std::size_t slotOf(std::uint64_t offset) const noexcept;

  std::vector<std::uint64_t> slots_;
  std::size_t mask_;
  int shift_;
  bool holdsEmpty_ = false;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_DRAW_OFFSET_SET_HPP
