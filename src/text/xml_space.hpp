// XML white space: blank, tab, CR and LF, nothing else.
#ifndef BEACON_TEXT_XML_SPACE_HPP
#define BEACON_TEXT_XML_SPACE_HPP

namespace Net::Beacon::detail {

constexpr bool isXmlSpace(char32_t c) noexcept {
  return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_TEXT_XML_SPACE_HPP
