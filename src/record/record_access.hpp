// How the decoder builds records whose integer fields are still pending.
#ifndef BEACON_RECORD_RECORD_ACCESS_HPP
#define BEACON_RECORD_RECORD_ACCESS_HPP

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

struct RecordAccess {
  static DecoderKey key() noexcept { return {}; }
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_RECORD_ACCESS_HPP
