#include <algorithm>  // std::min
#include <array>
#include <numeric>    // std::iota
#include <utility>    // std::swap

#include "beacon/draw.hpp"
#include "draw/modulus.hpp"
#include "draw/prefetch.hpp"
#include "draw/seed_hash.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::vector<std::size_t> drawOrder(std::string_view seed, std::size_t n) {
  std::vector<std::size_t> items(n);
  std::iota(items.begin(), items.end(), std::size_t{0});
  detail::SeedHash hash(seed);
  // Where i swaps to depends on i alone, so a batch of them is worked out
  // (and their items fetched) before the batch's swaps, made in order.
  std::array<std::size_t, detail::kHashedAhead> to;
  for (std::size_t i = 0; i < n;) {
    const std::size_t m = std::min(to.size(), n - i);
    for (std::size_t k = 0; k < m; ++k) {
      to[k] = static_cast<std::size_t>(detail::reduce(hash(i + k), std::uint64_t{i + k} + 1));
      detail::prefetch(items.data() + to[k]);
    }
    for (std::size_t k = 0; k < m; ++k, ++i) std::swap(items[i], items[to[k]]);
  }
  return items;
}

}  // namespace Net::Beacon
