// A SHA-256 digest, read as a 256-bit big-endian integer, modulo a range's
// size of up to 2^64.
#ifndef BEACON_DRAW_MODULUS_HPP
#define BEACON_DRAW_MODULUS_HPP

#include <cstdint>
#include <span>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// `number` (32 bytes, most significant first) modulo `size`; a `size` of 0
// stands for 2^64, which leaves the low 64 bits.
[[nodiscard]] std::uint64_t reduce(std::span<const unsigned char, 32> number,
                                   std::uint64_t size) noexcept;

// The same, one bit at a time with 64-bit integers alone: what `reduce` does
// where the compiler has no 128-bit integer. Built everywhere, so that the
// tests hold it to the same answers.
[[nodiscard]] std::uint64_t reduceBitwise(std::span<const unsigned char, 32> number,
                                          std::uint64_t size) noexcept;

}  // namespace Net::Beacon::detail

#endif  // BEACON_DRAW_MODULUS_HPP
