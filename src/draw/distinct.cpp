#include <stdexcept>
#include <unordered_set>

#include "beacon/draw.hpp"
#include "draw/modulus.hpp"
#include "draw/range.hpp"
#include "draw/seed_hash.hpp"

namespace Net::Beacon {

std::vector<std::int64_t> drawDistinct(std::string_view seed, std::int64_t low,
                                       std::int64_t high, std::size_t count) {
  const std::uint64_t size = detail::rangeSize(low, high);
  if (size != 0 && count > size) {  // 0: 2^64 values, more than any count
    throw std::invalid_argument("beacon: more distinct values asked for than the range holds");
  }
  detail::SeedHash hash(seed);
  std::vector<std::int64_t> values;
  values.reserve(count);
  std::unordered_set<std::uint64_t> drawn;  // offsets from low
  drawn.reserve(count);
  for (std::uint64_t i = 1; values.size() < count; ++i) {
    const std::uint64_t offset = detail::reduce(hash(i), size);
    if (drawn.insert(offset).second) values.push_back(detail::atOffset(low, offset));
  }
  return values;
}

}  // namespace Net::Beacon
