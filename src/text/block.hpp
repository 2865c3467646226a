// Sixteen bytes at a time: one SSE2 register, which every x86-64 has, so
// that a block is loaded and compared in one step. (GCC and Clang vector
// extensions; elsewhere they compile to what the target has, with the same
// results.)
#ifndef BEACON_TEXT_BLOCK_HPP
#define BEACON_TEXT_BLOCK_HPP

#include <cstdint>
#include <cstring>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

using Block = unsigned char __attribute__((vector_size(16)));

// The 16 bytes at `p`, which need no alignment.
inline Block loadBlock(const char* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

// Of a comparison's result, any 16-byte vector of all-ones or all-zeros
// lanes: whether any lane, or every lane, is set.
template <class Mask>
bool anyLaneSet(const Mask& m) {
  static_assert(sizeof m == 16);
  std::uint64_t words[2];
  std::memcpy(words, &m, sizeof words);
  return (words[0] | words[1]) != 0;
}
template <class Mask>
bool allLanesSet(const Mask& m) {
  static_assert(sizeof m == 16);
  std::uint64_t words[2];
  std::memcpy(words, &m, sizeof words);
  return (words[0] & words[1]) == ~std::uint64_t{0};
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_BLOCK_HPP
