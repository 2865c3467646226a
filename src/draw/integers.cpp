/*
 * Draws integers that may repeat, each from its own hash of the seed and a counter starting at 1.
 */
#include "beacon/draw.hpp"
#include "draw/modulus.hpp"
#include "draw/range.hpp"
#include "draw/seed_hash.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::vector<std::int64_t> drawIntegers(std::string_view seed, std::int64_t low,
                                       std::int64_t high, std::size_t count) {
  const std::uint64_t size = detail::rangeSize(low, high);
  detail::SeedHash hash(seed);
  std::vector<std::int64_t> values;
  values.reserve(count);
  for (std::uint64_t i = 1; i <= count; ++i) {
    // For -3 to 3, `size` is 7, and a remainder of 5 gives 2.
    values.push_back(detail::atOffset(low, detail::reduce(hash(i), size)));
  }
  return values;
}

}  // namespace Net::Beacon
