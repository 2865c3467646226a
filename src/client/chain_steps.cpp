#include "client/chain_steps.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "beacon/queries.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The frequency a record gives, when it reads and is positive.
std::optional<std::int64_t> frequencyOf(const Record& record) noexcept {
  try {
    if (const std::int64_t f = record.frequency(); f > 0) return f;
  } catch (const ReadError&) {
    // No frequency to hold the next step to, nor to predict it by.
  }
  return std::nullopt;
}

[[noreturn]] void refuseStep(std::int64_t last, std::int64_t ts, std::int64_t lastFrequency,
                             std::int64_t frequency) {
  const auto text = [](std::int64_t n) { return std::string(Decimal(n).view()); };
  const std::string frequencies =
      lastFrequency == frequency
          ? "both records give a frequency of " + text(frequency) + " s"
          : "the records give frequencies of " + text(lastFrequency) + " s and " +
                text(frequency) + " s";
  throw FetchError("beacon: the service gave the record at time stamp " + text(ts) +
                       " as the next after " + text(last) + ", but " + frequencies +
                       ": no chain steps so short",
                   FetchError::Kind::protocol);
}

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
    return Step::halt;  // nothing to walk on from
  }
  const bool forward = last_ ? ts > *last_ : ts >= from_;
  if (forward && ts > to_) return Step::past;
  if (!forward) return Step::halt;
  // Held to the shorter of the two frequencies: a record that gives a new
  // one may come at its own spacing, but no pair of records may come
  // closer than both say.
  const std::optional<std::int64_t> frequency = frequencyOf(record);
  if (last_ && frequency_ && frequency &&
      closerThan(*last_, ts, std::min(*frequency_, *frequency))) {
    refuseStep(*last_, ts, *frequency_, *frequency);
  }
  if (ts == to_ || ts == kMax) return Step::last;
  last_ = ts;
  frequency_ = frequency;
  return Step::onward;
}

std::optional<std::int64_t> ChainSteps::expectedNext() const noexcept {
  if (!last_ || !frequency_) return std::nullopt;
  // The frequency is positive, so only a positive stamp can overflow the sum.
  if (*last_ > 0 && *frequency_ > kMax - *last_) return std::nullopt;
  return *last_ + *frequency_;
}

}  // namespace Net::Beacon::detail
