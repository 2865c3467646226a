#include <cstddef>
#include <stdexcept>
#include <string>

#include "beacon/draw.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::string drawSeed(const Record& record) {
  const Bytes& value = record.outputValue();
  constexpr std::size_t kDigits = 128;  // SHA-512, as the service makes it
  if (value.size() != kDigits) {
    throw std::invalid_argument("beacon: the output value is not 128 hexadecimal digits");
  }
  std::string seed(value);
  for (char& c : seed) {
    // Not <cctype>, whose answers follow the locale.
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      throw std::invalid_argument("beacon: the output value is not 128 hexadecimal digits");
    }
  }
  return seed;
}

}  // namespace Net::Beacon
