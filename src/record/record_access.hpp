// How the decoder builds records whose integer fields are still pending.
#ifndef BEACON_RECORD_RECORD_ACCESS_HPP
#define BEACON_RECORD_RECORD_ACCESS_HPP

#include <memory>
#include <utility>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

struct RecordAccess {
  static Record decoded(Text version, Bytes seedValue,
                        Bytes previousOutputValue, Bytes signatureValue,
                        Bytes outputValue,
                        std::shared_ptr<const PendingIntegers> pending) {
    return Record(std::move(version), std::move(seedValue),
                  std::move(previousOutputValue), std::move(signatureValue),
                  std::move(outputValue), std::move(pending));
  }
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_RECORD_ACCESS_HPP
