// Where the decoder gets the key to the constructor of Record that takes
// integer fields still pending.
#ifndef BEACON_RECORD_DECODER_KEYS_HPP
#define BEACON_RECORD_DECODER_KEYS_HPP

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

struct DecoderKeys {
  static DecoderKey make() noexcept { return {}; }
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_DECODER_KEYS_HPP
