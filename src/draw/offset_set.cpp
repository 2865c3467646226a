#include "draw/offset_set.hpp"

#include <bit>  // std::bit_ceil, std::countr_zero
#include <stdexcept>

#include "draw/prefetch.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

OffsetSet::OffsetSet(std::size_t count) {
  if (count > (std::size_t{1} << (8 * sizeof(std::size_t) - 3))) {
    throw std::length_error("beacon: too many values for one draw");
  }
  const std::size_t size = std::bit_ceil(count * 2 < 16 ? std::size_t{16} : count * 2);
  slots_.assign(size, kEmpty);
  mask_ = size - 1;
  shift_ = 64 - std::countr_zero(size);
}

std::size_t OffsetSet::slotOf(std::uint64_t offset) const noexcept {
  // Fibonacci hashing: the top bits of a product with 2^64 / golden ratio,
  // so that small offsets (a range of ten values) spread too.
  return static_cast<std::size_t>((offset * 0x9E3779B97F4A7C15u) >> shift_);
}

void OffsetSet::prefetch(std::uint64_t offset) const noexcept {
  detail::prefetch(slots_.data() + slotOf(offset));
}

bool OffsetSet::insert(std::uint64_t offset) noexcept {
  if (offset == kEmpty) {
    const bool added = !holdsEmpty_;
    holdsEmpty_ = true;
    return added;
  }
  for (std::size_t slot = slotOf(offset);; slot = (slot + 1) & mask_) {
    if (slots_[slot] == offset) return false;
    if (slots_[slot] == kEmpty) {
      slots_[slot] = offset;
      return true;
    }
  }
}

}  // namespace Net::Beacon::detail
