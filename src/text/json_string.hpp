// What stands between the double quotes of a JSON string, in UTF-8: its
// length first, then the characters written into room of that length.
//
// `"` and `\` are escaped with a backslash; the controls below 32 that have
// a short escape take it (\b \t \n \f \r), the others and 127 are written
// \u00XX with lower-case hexadecimal digits; every other character stands
// for itself, encoded in UTF-8.
#ifndef BEACON_TEXT_JSON_STRING_HPP
#define BEACON_TEXT_JSON_STRING_HPP

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/quoted_literal.hpp"  // copyWrittenAsItself
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Whether `c` is a Unicode scalar value: the code points UTF-8 can encode,
// which leaves out the surrogates and whatever lies above U+10FFFF.
constexpr bool isScalarValue(char32_t c) {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// The length of the inside of the string of `bytes`, each byte the
// character of its value (those from 128 up take two bytes of UTF-8).
std::size_t jsonInsideSize(std::string_view bytes) noexcept;

// The same for code points; nothing when one is not a scalar value.
std::optional<std::size_t> jsonInsideSize(std::u32string_view chars) noexcept;

// The length of the start of `bytes` that the inside writes as itself,
// which is copied to `out`. Up to `bytes.size()` bytes at `out` may be
// written, past that start too. (The characters written as themselves are
// those the text form writes so, which shares its quick scans.)
inline std::size_t copyJsonPlainStart(std::string_view bytes, char* out) noexcept {
  return copyWrittenAsItself(bytes, out);
}

// Writes the inside at `out`, `size` bytes (what jsonInsideSize gave for the
// same characters), and returns its end. Nothing is written past it.
char* writeJsonInside(std::string_view bytes, std::size_t size,
                      char* out) noexcept;
char* writeJsonInside(std::u32string_view chars, std::size_t size,
                      char* out) noexcept;

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_JSON_STRING_HPP
