#include "text/read_int.hpp"

#include <charconv>  // std::from_chars

#include "text/quoted_literal.hpp"
#include "text/xml_space.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

template <class Chars>
std::string noReading(Chars text) {
  // Enough of the text to recognise it, not a hostile document's worth.
  constexpr std::size_t kExcerpt = 32;
  std::string message = "no reading: ";
  writeQuoted(text.substr(0, kExcerpt),
              [&message](std::string_view piece) { message += piece; });
  if (text.size() > kExcerpt) message += "...";
  message += " does not parse as a 64-bit integer";
  return message;
}

}  // namespace

std::optional<std::int64_t> parseInt(std::string_view latin1) noexcept {
  // The usual text: digits only, too few to leave the range, read a digit a
  // step without the trimming and the general reading below.
  constexpr std::size_t kSafeDigits = 18;
  if (!latin1.empty() && latin1.size() <= kSafeDigits) {
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < latin1.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(latin1[i]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (i == latin1.size()) return value;
  }
  // from_chars reads exactly this grammar (leading zeros included, no "+",
  // range checked), so the text needs no copy.
  while (!latin1.empty() && isXmlSpace(latin1.front())) latin1.remove_prefix(1);
  while (!latin1.empty() && isXmlSpace(latin1.back())) latin1.remove_suffix(1);
  const char* const last = latin1.data() + latin1.size();
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(latin1.data(), last, value);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

std::string noReadingMessage(std::string_view latin1) { return noReading(latin1); }
std::string noReadingMessage(std::u32string_view text) { return noReading(text); }

}  // namespace Net::Beacon::detail
