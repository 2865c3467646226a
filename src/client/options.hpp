// A Client's options: checked, and turned into what its exchanges use.
#ifndef BEACON_CLIENT_OPTIONS_HPP
#define BEACON_CLIENT_OPTIONS_HPP

#include "beacon/client.hpp"
#include "client/base_address.hpp"
#include "client/http/exchange.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// Throws `std::invalid_argument`, naming the option, for a value out of
// range.
void checkOptions(const ClientOptions& options);

// The transport for libcurl's list of `protocols` with the options' limits.
Transport transportOf(const char* protocols, const ClientOptions& options);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_OPTIONS_HPP
