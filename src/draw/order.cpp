#include <numeric>  // std::iota
#include <utility>  // std::swap

#include "beacon/draw.hpp"
#include "draw/modulus.hpp"
#include "draw/seed_hash.hpp"

namespace Net::Beacon {

std::vector<std::size_t> drawOrder(std::string_view seed, std::size_t n) {
  std::vector<std::size_t> items(n);
  std::iota(items.begin(), items.end(), std::size_t{0});
  detail::SeedHash hash(seed);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t j = detail::reduce(hash(i), std::uint64_t{i} + 1);
    std::swap(items[i], items[static_cast<std::size_t>(j)]);
  }
  return items;
}

}  // namespace Net::Beacon
