#include <utility>

#include "beacon/record.hpp"
#include "text/read_int.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// The first use converts and publishes the outcome; later uses read it.
// Converting is pure, so threads that meet a field at once each convert, to
// the same outcome, and none waits for another: cheaper than claiming the
// field first, which costs an atomic read-modify-write on every first use.
// A failure is kept like a value, so it is not converted again.
std::int64_t IntegerField::convert(const char* name) const {
  State state = state_.load(std::memory_order_acquire);
  if (state == textUnread) {
    if (const auto value = parseInt(std::string_view(text_))) {
      value_.store(*value, std::memory_order_relaxed);
      state = valueKnown;
    } else {
      state = textUnreadable;
    }
    state_.store(state, std::memory_order_release);
  }
  if (state == valueKnown) return value_.load(std::memory_order_relaxed);
  if (state == messageHeld) throw ReadError(name, text_);
  throw ReadError(name, noReadingMessage(std::string_view(text_)));
}

IntegerField::IntegerField(const IntegerField& other) : text_(other.text_) {
  // Takes the outcome when there is one; else this copy converts on its own.
  const State state = other.state_.load(std::memory_order_acquire);
  if (state == valueKnown) {
    value_.store(other.value_.load(std::memory_order_relaxed),
                 std::memory_order_relaxed);
  }
  state_.store(state, std::memory_order_relaxed);
}

IntegerField& IntegerField::operator=(const IntegerField& other) {
  if (this != &other) *this = IntegerField(other);
  return *this;
}

}  // namespace Net::Beacon::detail
