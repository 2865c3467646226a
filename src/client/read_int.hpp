// Reading the integer fields of a record document.
#ifndef BEACON_CLIENT_READ_INT_HPP
#define BEACON_CLIENT_READ_INT_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

// The one reading of `text` as a 64-bit integer, or nothing when it has none.
//
// Accepted: optional XML white space (blank, tab, CR, LF), an optional "-",
// one or more ASCII digits, optional XML white space. Leading zeros are
// allowed. Nothing else reads: no "+", no other base, no digits of other
// scripts; a numeral outside the 64-bit range does not read either (never a
// wrapped or clamped value). This grammar gives every text at most one
// reading, so the ambiguous form of `ReadError` never arises from it.
// Allocates nothing and never throws.
std::optional<std::int64_t> parseInt(std::u32string_view text) noexcept;
// The same for a text whose characters are all below 256, one byte each.
std::optional<std::int64_t> parseInt(std::string_view latin1) noexcept;

// The `ReadError` for `text`, which has no reading. Its message quotes the
// start of the text.
ReadError noReadingError(std::u32string_view text);
ReadError noReadingError(std::string_view latin1);

// `parseInt`, throwing `noReadingError(text)` when there is no reading.
std::int64_t readInt(std::u32string_view text);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_READ_INT_HPP
