// The decimal writing of a 64-bit integer: "-" for negatives, no leading
// zeros, no grouping, the smallest value in full.
#ifndef BEACON_TEXT_DECIMAL_HPP
#define BEACON_TEXT_DECIMAL_HPP

#include <charconv>  // std::to_chars
#include <cstdint>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

class Decimal {
 public:
  explicit Decimal(std::int64_t value) noexcept
      : end_(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr) {}
  Decimal(const Decimal&) = delete;  // end_ points into this object
  Decimal& operator=(const Decimal&) = delete;

  std::string_view view() const noexcept {
    return {digits_, static_cast<std::size_t>(end_ - digits_)};
  }

 private:
  char digits_[20];  // "-9223372036854775808"
  char* end_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_DECIMAL_HPP
