#include "draw/modulus.hpp"

#include <cstddef>

namespace Net::Beacon::inline BEACON_ABI::detail {
namespace {

// The `k`-th 64-bit word of `number`, from the most significant.
std::uint64_t word(std::span<const unsigned char, 32> number, std::size_t k) noexcept {
  std::uint64_t w = 0;
  for (std::size_t b = 0; b < 8; ++b) w = (w << 8) | number[8 * k + b];
  return w;
}

}  // namespace

std::uint64_t reduceBitwise(std::span<const unsigned char, 32> number,
                            std::uint64_t size) noexcept {
  if (size == 0) return word(number, 3);
  // Horner's rule a bit at a time: the remainder stays below `size`, so
  // doubling it overflows at most once, and then it is past `size` too.
  std::uint64_t r = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint64_t w = word(number, k);
    for (int bit = 63; bit >= 0; --bit) {
      const bool carry = (r >> 63) != 0;
      r = (r << 1) | ((w >> bit) & 1);
      if (carry || r >= size) r -= size;
    }
  }
  return r;
}

std::uint64_t reduce(std::span<const unsigned char, 32> number, std::uint64_t size) noexcept {
#if defined(__SIZEOF_INT128__)
  if (size == 0) return word(number, 3);
  __extension__ using Wide = unsigned __int128;
  // Horner's rule a word at a time; the remainder before each step is below
  // `size`, so the 128-bit dividend never overflows. The first step needs
  // only a 64-bit division.
  std::uint64_t r = word(number, 0) % size;
  for (std::size_t k = 1; k < 4; ++k) {
    r = static_cast<std::uint64_t>(((static_cast<Wide>(r) << 64) | word(number, k)) % size);
  }
  return r;
#else
  return reduceBitwise(number, size);
#endif
}

}  // namespace Net::Beacon::detail
