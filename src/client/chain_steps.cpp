/*
 * Decides, one record at a time, whether a walk goes on, measured against the last record kept
 * onward. State changes only when take answers onward.
 */
#include "client/chain_steps.hpp"

#include <limits>

namespace Net::Beacon::detail {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::optional<Record> firstRecord(const Query& current, const Query& next, std::int64_t from) {
  if (from != kMin) return next(from - 1);
  std::optional<Record> record = current(from);
  return record ? std::move(record) : next(from);
}

ChainSteps::Step ChainSteps::take(const Record& record) {
  std::int64_t ts = 0;
  try {
    ts = record.timeStamp();
  } catch (const ReadError&) {
    return Step::last;  // nothing to walk on from
  }
  const bool forward = last_ ? ts > *last_ : ts >= from_;
  if (forward && ts > to_) return Step::past;
  if (!forward || ts == to_ || ts == kMax) return Step::last;
  // With a last stamp of 100 and a frequency of 60, 159 ends the walk and 160 continues it.
  if (last_ && frequency_ && closerThan(*last_, ts, *frequency_)) return Step::last;
  last_ = ts;
  // Cleared first, so that a failed read cannot leave the previous record's frequency in force.
  frequency_.reset();
  try {
    if (const std::int64_t f = record.frequency(); f > 0) frequency_ = f;
  } catch (const ReadError&) {
    // No frequency to hold the next step to, nor to predict it by.
  }
  return Step::onward;
}

std::optional<std::int64_t> ChainSteps::expectedNext() const noexcept {
  if (!last_ || !frequency_) return std::nullopt;
  // The frequency is positive, so only a positive stamp can overflow the sum.
  if (*last_ > 0 && *frequency_ > kMax - *last_) return std::nullopt;
  return *last_ + *frequency_;
}

}  // namespace Net::Beacon::detail
