// The decoder behind getRecord, with its choice of readings exposed for the
// fuzzer, which checks that the quick reading never changes a result.
#ifndef BEACON_CLIENT_DECODE_HPP
#define BEACON_CLIENT_DECODE_HPP

#include <optional>
#include <string_view>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

enum class Reading {
  quickFirst,  // what getRecord does: the plain or quick reading where it suffices
  exactOnly,   // always the reading that keeps every text node
};

std::optional<Record> decode(std::string_view document, Reading reading);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_DECODE_HPP
