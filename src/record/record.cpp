#include <utility>

#include "beacon/beacon.hpp"
#include "record/pending_integers.hpp"

namespace Net::Beacon {

Record::Record(Text version, std::int64_t frequency, std::int64_t timeStamp,
               Bytes seedValue, Bytes previousOutputValue,
               Bytes signatureValue, Bytes outputValue,
               std::int64_t statusCode)
    : version_(std::move(version)),
      seedValue_(std::move(seedValue)),
      previousOutputValue_(std::move(previousOutputValue)),
      signatureValue_(std::move(signatureValue)),
      outputValue_(std::move(outputValue)),
      integers_{frequency, timeStamp, statusCode} {}

Record::Record(Text version, Bytes seedValue, Bytes previousOutputValue,
               Bytes signatureValue, Bytes outputValue,
               std::shared_ptr<const detail::PendingIntegers> pending)
    : version_(std::move(version)),
      seedValue_(std::move(seedValue)),
      previousOutputValue_(std::move(previousOutputValue)),
      signatureValue_(std::move(signatureValue)),
      outputValue_(std::move(outputValue)),
      integers_{0, 0, 0},
      pending_(std::move(pending)) {}

std::int64_t Record::integer(Integer which) const {
  const auto index = static_cast<std::size_t>(which);
  return pending_ ? pending_->get(index) : integers_[index];
}

std::int64_t Record::frequency() const { return integer(Integer::frequency); }
std::int64_t Record::timeStamp() const { return integer(Integer::timeStamp); }
std::int64_t Record::statusCode() const {
  return integer(Integer::statusCode);
}

namespace {

// The left operand's value is taken before the right one's, so that the left
// operand's ReadError wins when both fail.
bool sameInteger(const Record& left, const Record& right,
                 std::int64_t (Record::*field)() const) {
  const std::int64_t l = (left.*field)();
  const std::int64_t r = (right.*field)();
  return l == r;
}

}  // namespace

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
