// Hexadecimal digits, in either case, to bytes.
#ifndef BEACON_VERIFY_HEX_HPP
#define BEACON_VERIFY_HEX_HPP

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// The value of each byte as a digit, -1 for a byte that is none.
inline constexpr std::array<signed char, 256> kHexValue = [] {
  std::array<signed char, 256> value{};
  value.fill(-1);
  for (std::size_t i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
  for (std::size_t i = 0; i < 6; ++i) {
    value['A' + i] = value['a' + i] = static_cast<signed char>(10 + i);
  }
  return value;
}();

// Fills `out` from exactly twice as many digits, most significant first;
// false when `hex` has another length or holds anything but digits.
inline bool decodeHex(std::string_view hex,
                      std::span<unsigned char> out) noexcept {
  if (hex.size() != 2 * out.size()) return false;
  int bad = 0;  // goes negative with the first non-digit
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = kHexValue[static_cast<unsigned char>(hex[2 * i])];
    const int low = kHexValue[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= high | low;
    out[i] = static_cast<unsigned char>((static_cast<unsigned>(high) << 4) |
                                        static_cast<unsigned>(low));
  }
  return bad >= 0;
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_HEX_HPP
