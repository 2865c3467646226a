/*
 * Builds records from plain values or from the decoder's integer fields, and compares two records
 * by value. Decoded integers are taken over unconverted, so a text that cannot be read surfaces as
 * a ReadError when the field is used, and comparison counts as such a use.
 */
#include <utility>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

// The strings are taken by value and then moved, so a caller that passes temporaries pays for no
// copy.
Record::Record(Text version, std::int64_t frequency, std::int64_t timeStamp,
               Bytes seedValue, Bytes previousOutputValue,
               Bytes signatureValue, Bytes outputValue,
               std::int64_t statusCode)
    : version_(std::move(version)),
      frequency_(frequency),
      timeStamp_(timeStamp),
      seedValue_(std::move(seedValue)),
      previousOutputValue_(std::move(previousOutputValue)),
      signatureValue_(std::move(signatureValue)),
      outputValue_(std::move(outputValue)),
      statusCode_(statusCode) {}

// The key's value is never read; its type alone selects this overload.
Record::Record(detail::DecoderKey, Text&& version,
               detail::IntegerField&& frequency,
               detail::IntegerField&& timeStamp, Bytes&& seedValue,
               Bytes&& previousOutputValue, Bytes&& signatureValue,
               Bytes&& outputValue, detail::IntegerField&& statusCode) noexcept
    : version_(std::move(version)),
      frequency_(std::move(frequency)),
      timeStamp_(std::move(timeStamp)),
      seedValue_(std::move(seedValue)),
      previousOutputValue_(std::move(previousOutputValue)),
      signatureValue_(std::move(signatureValue)),
      outputValue_(std::move(outputValue)),
      statusCode_(std::move(statusCode)) {}

namespace {

// The left operand's value is taken before the right one's, so that the left
// operand's ReadError wins when both fail.
bool sameInteger(const Record& left, const Record& right,
                 std::int64_t (Record::*field)() const) {
  // Two statements, since the operands of a single == may be evaluated in either order.
  const std::int64_t l = (left.*field)();
  const std::int64_t r = (right.*field)();
  return l == r;
}

}  // namespace

// Fields are compared in record order and the first difference ends it, so a later integer that
// cannot be read goes unnoticed: records with different versions are unequal without an integer
// being read, while a bad status code throws only when all else matches.
bool operator==(const Record& left, const Record& right) {
  return left.version() == right.version() &&
         sameInteger(left, right, &Record::frequency) &&
         sameInteger(left, right, &Record::timeStamp) &&
         left.seedValue() == right.seedValue() &&
         left.previousOutputValue() == right.previousOutputValue() &&
         left.signatureValue() == right.signatureValue() &&
         left.outputValue() == right.outputValue() &&
         sameInteger(left, right, &Record::statusCode);
}

}  // namespace Net::Beacon
