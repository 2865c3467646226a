// Reading the integer fields of a record document.
#ifndef BEACON_TEXT_READ_INT_HPP
#define BEACON_TEXT_READ_INT_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// The one reading of `latin1` (a text whose characters are all below 256,
// one byte each) as a 64-bit integer, or nothing when it has none.
//
// Accepted: optional XML white space (blank, tab, CR, LF), an optional "-",
// one or more ASCII digits, optional XML white space. Leading zeros are
// allowed. Nothing else reads: no "+", no other base, no digits of other
// scripts; a numeral outside the 64-bit range does not read either (never a
// wrapped or clamped value). This grammar gives every text at most one
// reading, so the ambiguous form of `ReadError` never arises from it.
// Allocates nothing and never throws.
std::optional<std::int64_t> parseInt(std::string_view latin1) noexcept;

// The message of the `ReadError` for a text that has no reading; it quotes
// the start of the text. It leaves out the field's name, which the use that
// fails puts before it. A text with a character above 255 never reads, so
// it comes wide too.
std::string noReadingMessage(std::string_view latin1);
std::string noReadingMessage(std::u32string_view text);

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_READ_INT_HPP
