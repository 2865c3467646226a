/*
 * Keeps two deadlines for each base, held and failing, in atomics that threads read and change
 * without a lock. Holds and failures only move a deadline later; a taken reply clears the failing
 * one and the failure count but leaves the hold standing.
 */
#include "client/http/bases.hpp"

#include <algorithm>
#include <utility>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

using Clock = Bases::Clock;

Clock::time_point moment(const std::atomic<Clock::rep>& at) noexcept {
  return Clock::time_point(Clock::duration(at.load(std::memory_order_acquire)));
}

// A failed exchange reloads `now`, so the loop ends once another thread has stored a later time:
// with 50 stored, asking for 30 changes nothing.
void extend(std::atomic<Clock::rep>& at, Clock::time_point until) noexcept {
  const Clock::rep wanted = until.time_since_epoch().count();
  Clock::rep now = at.load(std::memory_order_relaxed);
  while (now < wanted && !at.compare_exchange_weak(now, wanted, std::memory_order_acq_rel)) {
  }
}

}  // namespace

Bases::Bases(std::vector<std::string> texts)
    : bases_(std::make_unique<Base[]>(texts.size())), size_(texts.size()) {
  for (std::size_t i = 0; i < size_; ++i) bases_[i].text = std::move(texts[i]);
}

// With base 0 failing, base 1 held and base 2 unpaused, this gives 2; were base 2 held too, it
// would give 0. The shift needs an index below 64.
std::optional<std::size_t> Bases::pick(Mask passed, Clock::time_point now) const noexcept {
  std::optional<std::size_t> failing;
  for (std::size_t i = 0; i < size_; ++i) {
    if (passed & (Mask{1} << i)) continue;
    if (moment(bases_[i].heldUntil) > now) continue;
    if (moment(bases_[i].failingUntil) <= now) return i;
    if (!failing) failing = i;
  }
  return failing;
}

bool Bases::failing(std::size_t i, Clock::time_point now) const noexcept {
  return moment(bases_[i].failingUntil) > now;
}

bool Bases::unpaused(std::size_t i, Clock::time_point now) const noexcept {
  return moment(bases_[i].heldUntil) <= now && moment(bases_[i].failingUntil) <= now;
}

// Gives the clock's maximum when `passed` covers every base, and a time already past when one of
// the others is not held.
Clock::time_point Bases::unheldAt(Mask passed) const noexcept {
  Clock::time_point first = Clock::time_point::max();
  for (std::size_t i = 0; i < size_; ++i) {
    if (!(passed & (Mask{1} << i))) first = std::min(first, moment(bases_[i].heldUntil));
  }
  return first;
}

void Bases::hold(std::size_t i, Clock::time_point until) noexcept {
  extend(bases_[i].heldUntil, until);
}

// Only counts; the caller sets the pause with `failingUntil`.
int Bases::failed(std::size_t i) noexcept {
  return bases_[i].failures.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Bases::failingUntil(std::size_t i, Clock::time_point until) noexcept {
  extend(bases_[i].failingUntil, until);
}

void Bases::answered(std::size_t i) noexcept {
  // Written only when it changes: the many exchanges of a batch, on many
  // threads, would otherwise all write the one place.
  Base& base = bases_[i];
  // The count guards the deadline too: a failing pause set without a call to `failed` is not
  // cleared here.
  if (base.failures.load(std::memory_order_relaxed) != 0) {
    base.failures.store(0, std::memory_order_relaxed);
    base.failingUntil.store(Clock::time_point::min().time_since_epoch().count(),
                            std::memory_order_release);
  }
  if (last_.load(std::memory_order_relaxed) != i) last_.store(i, std::memory_order_relaxed);
}

}  // namespace Net::Beacon::detail
