/*
 * Converts each of three integer texts once, on the first get() for its index, even when threads
 * race. A cell's atomic state first carries the claim and then publishes the outcome.
 */
#include "record/pending_integers.hpp"

#include <thread>
#include <utility>

#include "client/read_int.hpp"

namespace Net::Beacon::detail {

PendingIntegers::PendingIntegers(IntegerText frequency,
                                 IntegerText timeStamp,
                                 IntegerText statusCode)
    : cells_{{std::move(frequency)}, {std::move(timeStamp)},
             {std::move(statusCode)}} {}

std::int64_t PendingIntegers::get(std::size_t index) const {
  const Cell& cell = cells_[index];
  State state = cell.state.load(std::memory_order_acquire);
  // A losing exchange loads the winner's state into `state`, so the loop below starts from that.
  if (state == pending &&
      cell.state.compare_exchange_strong(state, converting,
                                         std::memory_order_acquire)) {
    // This thread claimed the cell; nobody else touches it until the store.
    const auto value = std::visit(
        [](const auto& text) { return parseInt(text); }, cell.text);
    if (value) {
      cell.value = *value;
      cell.text = Bytes();  // kept for the error otherwise
      state = converted;
    } else {
      state = failed;
    }
    // Pairs with the acquire loads: a thread that sees `converted` also sees the value stored
    // before it.
    cell.state.store(state, std::memory_order_release);
  }
  while (state == pending || state == converting) {
    std::this_thread::yield();  // another thread is converting: not for long
    state = cell.state.load(std::memory_order_acquire);
  }
  if (state == converted) return cell.value;
  // Only `failed` gets here, and its text was kept, so every call can build the error again.
  throw std::visit([](const auto& text) { return noReadingError(text); },
                   cell.text);
}

}  // namespace Net::Beacon::detail
