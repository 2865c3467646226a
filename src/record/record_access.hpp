// How the decoder builds records whose integer fields are still pending.
#ifndef BEACON_RECORD_RECORD_ACCESS_HPP
#define BEACON_RECORD_RECORD_ACCESS_HPP

#include <utility>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

struct RecordAccess {
  static Record decoded(Text&& version, IntegerField&& frequency,
                        IntegerField&& timeStamp, Bytes&& seedValue,
                        Bytes&& previousOutputValue, Bytes&& signatureValue,
                        Bytes&& outputValue, IntegerField&& statusCode) noexcept {
    return Record(std::move(version), std::move(frequency),
                  std::move(timeStamp), std::move(seedValue),
                  std::move(previousOutputValue), std::move(signatureValue),
                  std::move(outputValue), std::move(statusCode));
  }
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_RECORD_RECORD_ACCESS_HPP
