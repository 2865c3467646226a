// Whether two decodings of one document came out the same, integer failures
// included.
#ifndef BEACON_TESTS_SUPPORT_SAME_READING_HPP
#define BEACON_TESTS_SUPPORT_SAME_READING_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "beacon/beacon.hpp"

namespace beacon_test {

// The field's value, or the message of its ReadError, which names the field.
inline std::string outcome(const Net::Beacon::Record& r,
                           std::int64_t (Net::Beacon::Record::*field)()
                               const) {
  try {
    return std::to_string((r.*field)());
  } catch (const Net::Beacon::ReadError& e) {
    return e.what();
  }
}

inline bool sameReading(const std::optional<Net::Beacon::Record>& a,
                        const std::optional<Net::Beacon::Record>& b) {
  using Net::Beacon::Record;
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->version() == b->version() &&
         outcome(*a, &Record::frequency) == outcome(*b, &Record::frequency) &&
         outcome(*a, &Record::timeStamp) == outcome(*b, &Record::timeStamp) &&
         a->seedValue() == b->seedValue() &&
         a->previousOutputValue() == b->previousOutputValue() &&
         a->signatureValue() == b->signatureValue() &&
         a->outputValue() == b->outputValue() &&
         outcome(*a, &Record::statusCode) == outcome(*b, &Record::statusCode);
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_SAME_READING_HPP
