#include "stand_in/pacing.hpp"

#include <chrono>

namespace beacon_test {

void Pacing::delay(int ms) {
  std::lock_guard lock(mutex_);
  delayMs_ = ms;
}

void Pacing::hold(std::size_t together) {
  std::lock_guard lock(mutex_);
  holdFor_ = together;
}

std::size_t Pacing::holdsGivenUp() const {
  std::lock_guard lock(mutex_);
  return holdsGivenUp_;
}

void Pacing::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool Pacing::await() {
  std::unique_lock lock(mutex_);
  if (!awaitTheOthers(lock)) return false;
  if (delayMs_ > 0) {
    return !changed_.wait_for(lock, std::chrono::milliseconds(delayMs_),
                              [&] { return stopped_; });
  }
  return !stopped_;
}

bool Pacing::awaitTheOthers(std::unique_lock<std::mutex>& lock) {
  if (holdFor_ == 0) return true;
  if (++held_ >= holdFor_) {
    held_ = 0;
    ++holdRound_;
    changed_.notify_all();
    return !stopped_;
  }
  const std::uint64_t round = holdRound_;
  // A client that leaves a place empty while it waits would hold the
  // others for ever: after a second they are given their replies anyway.
  if (!changed_.wait_for(lock, std::chrono::seconds(1),
                         [&] { return stopped_ || holdRound_ != round; })) {
    ++holdsGivenUp_;
    held_ = 0;
    ++holdRound_;
    changed_.notify_all();
  }
  return !stopped_;
}

}  // namespace beacon_test
