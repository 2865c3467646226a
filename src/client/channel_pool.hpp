// The channels of one Client: never more than its cap of connections,
// made as calls need them and kept, idle, between calls.
#ifndef BEACON_CLIENT_CHANNEL_POOL_HPP
#define BEACON_CLIENT_CHANNEL_POOL_HPP

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "client/http/channel.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

class ChannelPool {
 public:
  // `transport` must outlive the pool.
  ChannelPool(const Transport& transport, std::size_t cap);
  ChannelPool(const ChannelPool&) = delete;
  ChannelPool& operator=(const ChannelPool&) = delete;

  // At least one channel and at most `most`: idle ones first, the one given
  // back last first (its connection is the likeliest to be open still),
  // then new ones while the cap allows. While none is to be had, waits for
  // one, in turn with the other waiting calls, until `stop` is requested:
  // then throws `Stopped`, holding no place.
  std::vector<std::unique_ptr<Channel>> take(std::size_t most, const std::stop_token& stop = {});

  // Back to the pool, or to the call that has waited longest; a null one
  // (lost with its connection) frees its place for a new channel.
  void give(std::unique_ptr<Channel> channel) noexcept;

 private:
  struct Waiter {
    std::unique_ptr<Channel> channel;  // handed over
    bool mayMake = false;              // or a place to make one in
    std::condition_variable_any woken;  // which a stop wakes too
  };

  // `count` new channels, whose places are taken already; the places of
  // those that cannot be made are freed.
  void make(std::size_t count, std::vector<std::unique_ptr<Channel>>& into);

  const Transport& transport_;
  const std::size_t cap_;
  std::mutex mutex_;
  // Never more than the cap; room for every channel made or being made.
  std::vector<std::unique_ptr<Channel>> idle_;
  std::size_t free_;  // places for new channels
  std::deque<Waiter*> waiters_;                 // first come, first served
};

// Channels of a pool that one call holds, given back when it ends.
class HeldChannels {
 public:
  HeldChannels(ChannelPool& pool, std::size_t most, const std::stop_token& stop = {})
      : pool_(pool), channels_(pool.take(most, stop)) {}
  ~HeldChannels() {
    for (auto& c : channels_) pool_.give(std::move(c));
  }
  HeldChannels(const HeldChannels&) = delete;
  HeldChannels& operator=(const HeldChannels&) = delete;

  std::size_t size() const noexcept { return channels_.size(); }
  Channel& operator[](std::size_t i) const noexcept { return *channels_[i]; }

 private:
  ChannelPool& pool_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_CHANNEL_POOL_HPP
