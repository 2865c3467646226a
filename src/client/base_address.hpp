// The address a Client is made for: checked, and written out the way the
// URLs of its queries begin.
#ifndef BEACON_CLIENT_BASE_ADDRESS_HPP
#define BEACON_CLIENT_BASE_ADDRESS_HPP

#include <string>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

struct BaseAddress {
  // "https://host:port/prefix", the scheme in lower case, without a final
  // "/": the queries' paths follow it.
  std::string text;
  const char* protocols;  // libcurl's name of the scheme: "http" or "https"
};

// Throws `std::invalid_argument` quoting `base` unless it is "http://" or
// "https://" (in any case), a host name, an IPv4 address or a bracketed
// IPv6 address, an optional ":port" from 1 to 65535 and an optional path
// (segments of a URL's path characters, none empty, "." or "..", and a
// final "/" or none), and nothing more: as libcurl splits it too.
BaseAddress parseBaseAddress(std::string_view base);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_BASE_ADDRESS_HPP
