#include "client/channel_pool.hpp"

#include <algorithm>
#include <utility>

#include "client/http/loop.hpp"  // Stopped

namespace Net::Beacon::inline BEACON_ABI::detail {

ChannelPool::ChannelPool(const Transport& transport, std::size_t cap)
    : transport_(transport), cap_(cap), free_(cap) {}

std::vector<std::unique_ptr<Channel>> ChannelPool::take(std::size_t most,
                                                        const std::stop_token& stop) {
  most = std::max<std::size_t>(most, 1);
  std::vector<std::unique_ptr<Channel>> taken;
  taken.reserve(most);
  std::unique_lock lock(mutex_);
  // Calls waiting already are served first; none waits while a channel is
  // idle or a place free.
  if (waiters_.empty()) {
    const std::size_t count = std::min(most - std::min(most, idle_.size()), free_);
    // Room for every channel there will then be, so that giving back never
    // allocates, and so never fails; the cap is a bound, not a size to
    // reserve.
    idle_.reserve(cap_ - free_ + count);
    while (taken.size() < most && !idle_.empty()) {
      taken.push_back(std::move(idle_.back()));
      idle_.pop_back();
    }
    free_ -= count;
    if (!taken.empty() || count > 0) {
      lock.unlock();
      try {
        make(count, taken);
      } catch (...) {
        for (auto& c : taken) give(std::move(c));
        throw;
      }
      return taken;
    }
  }
  if (stop.stop_requested()) throw Stopped{};
  Waiter waiter;
  waiters_.push_back(&waiter);
  if (!waiter.woken.wait(lock, stop, [&waiter] { return waiter.channel || waiter.mayMake; })) {
    // Stopped before anything was handed over: still in the queue, under
    // the lock, so nothing can be handed over now.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    throw Stopped{};
  }
  lock.unlock();
  if (waiter.channel) {
    taken.push_back(std::move(waiter.channel));
  } else {
    make(1, taken);
  }
  return taken;
}

void ChannelPool::make(std::size_t count, std::vector<std::unique_ptr<Channel>>& into) {
  for (std::size_t made = 0; made < count; ++made) {
    try {
      into.push_back(std::make_unique<Channel>(transport_));
    } catch (...) {
      for (std::size_t left = made; left < count; ++left) give(nullptr);
      throw;
    }
  }
}

void ChannelPool::give(std::unique_ptr<Channel> channel) noexcept {
  std::lock_guard lock(mutex_);
  if (!waiters_.empty()) {
    Waiter& first = *waiters_.front();
    waiters_.pop_front();
    if (channel) {
      first.channel = std::move(channel);
    } else {
      first.mayMake = true;
    }
    // Under the lock: once woken, the waiter may leave, and its condition
    // variable with it.
    first.woken.notify_one();
    return;
  }
  if (channel) {
    idle_.push_back(std::move(channel));
  } else {
    ++free_;
  }
}

}  // namespace Net::Beacon::detail
