#include "client/read_int.hpp"

#include <charconv>  // std::from_chars
#include <string>
#include <type_traits>

#include "client/xml_space.hpp"
#include "record/quoted_literal.hpp"

namespace Net::Beacon::detail {

namespace {

constexpr bool isDigit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

template <class Char>
constexpr char32_t code(Char c) noexcept {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// `text` without the XML white space around it.
template <class Char>
std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text) {
  while (!text.empty() && isXmlSpace(code(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isXmlSpace(code(text.back()))) text.remove_suffix(1);
  return text;
}

template <class Char>
ReadError noReading(std::basic_string_view<Char> text) {
  // Enough of the text to recognise it, not a hostile document's worth.
  constexpr std::size_t kExcerpt = 32;
  std::string message = "beacon: no reading: ";
  writeQuoted(text.substr(0, kExcerpt),
              [&message](std::string_view piece) { message += piece; });
  if (text.size() > kExcerpt) message += "...";
  message += " does not parse as a 64-bit integer";
  return ReadError(message);
}

}  // namespace

std::optional<std::int64_t> parseInt(std::u32string_view text) noexcept {
  text = trimmed(text);
  const std::size_t end = text.size();

  // Copy sign and significant digits into a small buffer for from_chars;
  // leading zeros are skipped so that no numeral needs more than 20 bytes.
  char buffer[24];
  std::size_t used = 0;
  std::size_t i = 0;
  if (i < end && text[i] == U'-') buffer[used++] = '-', ++i;
  if (i == end) return std::nullopt;  // no digits at all
  for (std::size_t j = i; j < end; ++j) {
    if (!isDigit(text[j])) return std::nullopt;
  }
  while (i + 1 < end && text[i] == U'0') ++i;
  if (end - i > 19) return std::nullopt;  // longer than any 64-bit value
  for (; i < end; ++i) buffer[used++] = static_cast<char>(text[i]);

  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(buffer, buffer + used, value);
  if (ec != std::errc{} || ptr != buffer + used) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInt(std::string_view latin1) noexcept {
  // from_chars reads exactly this grammar (leading zeros included, no "+",
  // range checked), so a narrow text needs no copy.
  latin1 = trimmed(latin1);
  const char* const last = latin1.data() + latin1.size();
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(latin1.data(), last, value);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

ReadError noReadingError(std::u32string_view text) { return noReading(text); }
ReadError noReadingError(std::string_view latin1) {
  return noReading(latin1);
}

std::int64_t readInt(std::u32string_view text) {
  if (auto value = parseInt(text)) return *value;
  throw noReadingError(text);
}

}  // namespace Net::Beacon::detail
