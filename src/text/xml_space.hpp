// XML white space: blank, tab, CR and LF, nothing else.
#ifndef BEACON_TEXT_XML_SPACE_HPP
#define BEACON_TEXT_XML_SPACE_HPP

#include <cstdint>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Of one byte of a document. One comparison and one shift, without a
// table: the reader meets white space between all elements.
constexpr bool isXmlSpace(char c) noexcept {
  constexpr std::uint64_t kSpaces =
      (1ull << ' ') | (1ull << '\t') | (1ull << '\r') | (1ull << '\n');
  const auto b = static_cast<unsigned char>(c);
  return b <= ' ' && ((kSpaces >> b) & 1) != 0;
}
static_assert(isXmlSpace(' ') && isXmlSpace('\t') && isXmlSpace('\r') &&
              isXmlSpace('\n') && !isXmlSpace('\0') && !isXmlSpace('\f') &&
              !isXmlSpace('!') && !isXmlSpace('\xa0'));

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_XML_SPACE_HPP
