/*
 * Makes signed records as the clock reaches their stamps and hands them out once published. Calls
 * that read or change the growing chain take the lock and run grow first, which moves records from
 * the signer through pending_ into served_; lastMade_ and lastOutput_ carry the link from one
 * record to the next.
 */
#include "stand_in/live_chain.hpp"

#include <stdexcept>
#include <utility>

#include "stand_in/documents.hpp"
#include "stand_in/faults.hpp"
#include "stand_in/signer.hpp"

namespace beacon_test {

namespace {

std::int64_t secondsOf(LiveChain::SystemClock::time_point t) {
  // floor rounds to the earlier second before the epoch too, where a plain cast would round
  // towards zero.
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

LiveChain::SystemClock::time_point timeOf(std::int64_t timeStamp) {
  return LiveChain::SystemClock::time_point(std::chrono::seconds(timeStamp));
}

// The latest multiple of `frequency` at or before `seconds`.
std::int64_t multipleAtOrBefore(std::int64_t seconds, std::int64_t frequency) {
  // The second modulo keeps the remainder from being negative: -5 with 60 gives 55, hence -60.
  return seconds - ((seconds % frequency) + frequency) % frequency;
}

// Runs in the initializer of frequency_, declared before lastMade_, so a zero throws before
// anything is divided by it.
std::int64_t checked(std::int64_t frequency) {
  if (frequency <= 0) throw std::invalid_argument("a live chain needs a positive frequency");
  return frequency;
}

}  // namespace

LiveChain::LiveChain(const Signer& signer, std::size_t length, std::int64_t frequency,
                     std::chrono::milliseconds delay, std::chrono::milliseconds ahead)
    : signer_(signer),
      frequency_(checked(frequency)),
      delay_(delay),
      ahead_(ahead),
      served_(std::vector<std::string>{}),
      lastMade_(multipleAtOrBefore(secondsOf(SystemClock::now() + ahead - delay), frequency)),
      random_(static_cast<std::uint64_t>(lastMade_)) {
  // With lastMade_ 960, frequency 60 and length 3, the first stamp is 840.
  const std::int64_t first = lastMade_ - frequency_ * static_cast<std::int64_t>(length > 0 ? length - 1 : 0);
  std::vector<std::string> documents =
      Service::madeDocuments(signer_, length, first, frequency_, 0);
  // Left empty when there are no records, which makes grow give its first one status 1.
  if (!documents.empty()) lastOutput_ = textOf(documents.back(), "outputValue");
  start_ = std::make_shared<const Service>(documents);
  served_ = Service(std::move(documents));
}

void LiveChain::grow(SystemClock::time_point now) {
  const std::int64_t clock = secondsOf(now);
  // A record is made once its stamp is reached, but waits in pending_ until the delay has passed
  // too.
  while (lastMade_ + frequency_ <= clock) {
    std::int64_t stamp = lastMade_ + frequency_;
    SystemClock::time_point from = timeOf(stamp) + delay_;
    bool afterGap = false;
    // With lastMade_ 960, frequency 60 and a skip at 1020, the record made is 1080, linked to the
    // output of 960.
    if (skip_ && skip_->timeStamp == stamp) {
      // Made now, though its stamp may be still to come: `from` keeps it.
      stamp += frequency_;
      from = timeOf(stamp) + delay_ + skip_->late;
      afterGap = true;
      skip_.reset();
    }
    const int status = lastOutput_.empty() ? 1 : afterGap ? 2 : 0;
    Fields f = signer_.record(status, stamp, frequency_, randomHex(random_, 128),
                              status == 1 ? std::string(128, '0') : lastOutput_);
    lastMade_ = stamp;
    lastOutput_ = f.outputValue;
    pending_.push_back({Service::documentOf(f), from});
  }
  // Looks only at the front, so a late record also holds back those behind it and the chain stays
  // in order.
  while (!pending_.empty() && pending_.front().servedFrom <= now) {
    served_.append(std::move(pending_.front().document));
    pending_.pop_front();
  }
}

Reply LiveChain::answer(std::string_view target) {
  std::lock_guard lock(mutex_);
  grow(clockNow());
  return served_.answer(target);
}

std::string LiveChain::strayReply(const Reply& asked) {
  std::lock_guard lock(mutex_);
  grow(clockNow());
  return beacon_test::strayReply(served_.chain(), asked);
}

std::vector<std::string> LiveChain::documents() {
  std::lock_guard lock(mutex_);
  grow(clockNow());
  return served_.chain();
}

std::optional<std::string> LiveChain::newest() {
  std::lock_guard lock(mutex_);
  grow(clockNow());
  if (served_.chain().empty()) return std::nullopt;
  return served_.chain().back();
}

void LiveChain::skipNext(std::chrono::milliseconds late) {
  std::lock_guard lock(mutex_);
  // Without this, the stamp skipped could be that of a record already due.
  grow(clockNow());
  skip_ = Skip{lastMade_ + frequency_, late};
}

}  // namespace beacon_test
