// The decoder behind getRecord, with its choice of readings exposed for the
// tests and the fuzzer, which check that the reader of the service's shapes
// never changes a result.
#ifndef BEACON_CLIENT_DECODE_HPP
#define BEACON_CLIENT_DECODE_HPP

#include <optional>
#include <string_view>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

enum class Reading {
  serviceShapeFirst,  // what getRecord does: pugixml only for other shapes
  xmlOnly,            // always pugixml
};

std::optional<Record> decode(std::string_view document, Reading reading);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_DECODE_HPP
