#include <thread>
#include <utility>

#include "beacon/beacon.hpp"
#include "text/read_int.hpp"

namespace Net::Beacon::detail {

// Each field converts once: the first user claims it and converts, users
// that meet it meanwhile wait the few nanoseconds that takes, later users
// read the kept outcome. The outcome is stored, never thrown out of the
// once-only step, so a failure is not converted again. (std::call_once would
// do, but glibc's pthread_once makes a system call on every first run, which
// costs more than the conversion.)
std::int64_t IntegerField::convert() const {
  State state = state_.load(std::memory_order_acquire);
  if (state == textUnread &&
      state_.compare_exchange_strong(state, textBeingRead,
                                     std::memory_order_acquire)) {
    // Claimed: nobody else writes value_ until the store below.
    if (const auto value = parseInt(std::string_view(text_))) {
      value_ = *value;
      state = valueKnown;
    } else {
      state = textUnreadable;
    }
    state_.store(state, std::memory_order_release);
  }
  while (state == textUnread || state == textBeingRead) {
    std::this_thread::yield();  // another thread is reading: not for long
    state = state_.load(std::memory_order_acquire);
  }
  if (state == valueKnown) return value_;
  if (state == messageHeld) throw ReadError(text_);
  throw ReadError(noReadingMessage(std::string_view(text_)));
}

IntegerField::IntegerField(const IntegerField& other) : text_(other.text_) {
  // Takes the outcome when there is one; a conversion under way in another
  // thread leaves this copy pending.
  const State state = other.state_.load(std::memory_order_acquire);
  if (state == valueKnown) value_ = other.value_;
  state_.store(state == textBeingRead ? textUnread : state,
               std::memory_order_relaxed);
}

IntegerField& IntegerField::operator=(const IntegerField& other) {
  if (this != &other) *this = IntegerField(other);
  return *this;
}

}  // namespace Net::Beacon::detail
