#include <algorithm>  // std::min
#include <array>
#include <stdexcept>

#include "beacon/draw.hpp"
#include "draw/modulus.hpp"
#include "draw/offset_set.hpp"
#include "draw/prefetch.hpp"
#include "draw/range.hpp"
#include "draw/seed_hash.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::vector<std::int64_t> drawDistinct(std::string_view seed, std::int64_t low,
                                       std::int64_t high, std::size_t count) {
  const std::uint64_t size = detail::rangeSize(low, high);
  if (size != 0 && count > size) {  // 0: 2^64 values, more than any count
    throw std::invalid_argument("beacon: more distinct values asked for than the range holds");
  }
  detail::SeedHash hash(seed);
  detail::OffsetSet drawn(count);
  std::vector<std::int64_t> values;
  values.reserve(count);
  std::array<std::uint64_t, detail::kHashedAhead> batch;
  // A batch of i at a time, no more than the values still missing; the
  // values are then taken in the order of their i.
  for (std::uint64_t i = 1; values.size() < count;) {
    const std::size_t n = std::min(batch.size(), count - values.size());
    for (std::size_t k = 0; k < n; ++k) {
      batch[k] = detail::reduce(hash(i + k), size);
      drawn.prefetch(batch[k]);
    }
    i += n;
    for (std::size_t k = 0; k < n; ++k) {
      if (drawn.insert(batch[k])) values.push_back(detail::atOffset(low, batch[k]));
    }
  }
  return values;
}

}  // namespace Net::Beacon
