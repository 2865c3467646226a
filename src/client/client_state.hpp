// What a Client holds: its address, options and channels, and the ways its
// calls ask the service with them.
#ifndef BEACON_CLIENT_CLIENT_STATE_HPP
#define BEACON_CLIENT_CLIENT_STATE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/base_address.hpp"
#include "client/chain_walk.hpp"
#include "client/channel_pool.hpp"
#include "client/checking.hpp"
#include "client/http/exchange.hpp"
#include "client/http/loop.hpp"
#include "client/options.hpp"
#include "client/paths.hpp"

namespace Net::Beacon {

namespace detail {

// The outcome of many exchanges at once.
struct FetchedRecords {
  // In the order asked: absent where the exchange failed or the reply is
  // no record document.
  std::vector<std::optional<Record>> records;
  std::vector<Failure> failed;  // by index, in the order asked
  std::size_t taken = 0;        // the stamps from this index on were not asked
  // With a key and judging asked for: each record's verdict (none where
  // absent), in the order asked.
  std::vector<Flaw> flaws;
};

}  // namespace detail

struct Client::State {
  State(detail::BaseAddress address, ClientOptions&& options)
      : base(std::move(address.text)),
        transport(detail::transportOf(address, options)),
        maxConnections(static_cast<std::size_t>(options.maxConnections)),
        threads(static_cast<std::size_t>(options.threads)),
        retry{options.retries, options.retryPause},
        key(std::move(options.key)),
        pool(transport, maxConnections) {}

  std::string base;
  detail::Transport transport;
  std::size_t maxConnections;
  std::size_t threads;  // as asked: 0 for the library's choice
  detail::RetryPolicy retry;
  std::optional<PublicKey> key;  // for a checking Client
  detail::ChannelPool pool;

  // How many loops, each on its own thread, run a batch of `size`
  // exchanges over `channels`: one for every 4 channels unless asked
  // otherwise, never more than there are channels, and none for under 16
  // exchanges.
  std::size_t loopsFor(std::size_t size, std::size_t channels) const;

  // One query, unchecked; `detail::Stopped` once `stop` is requested.
  std::optional<Record> query(std::string_view path, std::stop_token stop = {}) {
    detail::HeldChannels held(pool, 1);
    return getRecord(
        detail::fetchOne(held[0], base + std::string(path), retry, std::move(stop)));
  }
  std::optional<Record> query(std::string_view path, std::int64_t timeStamp,
                              std::stop_token stop = {}) {
    detail::HeldChannels held(pool, 1);
    return getRecord(detail::fetchOne(held[0], detail::urlOf(base, path, timeStamp), retry,
                                      std::move(stop)));
  }
  // `record`, an answer to `question` about `timeStamp`, once a checking
  // Client has found it sound; throws CheckError otherwise.
  std::optional<Record> vouchedFor(std::optional<Record> record, detail::Question question,
                                   std::int64_t timeStamp) const;

  // The records at `timeStamps` (the current path), as many at once as
  // the channels it can hold now allow, over as many loops as `loopsFor`
  // says. Failed exchanges are in the result; anything else thrown
  // (`std::bad_alloc`, `detail::Stopped` once `stop` is requested)
  // propagates once every loop has ended.
  // With `judge`, a checking Client also gives each record's verdict.
  detail::FetchedRecords fetchMany(std::span<const std::int64_t> timeStamps,
                                   bool judge = false, std::stop_token stop = {});

  // The queries of getChain's walk, over these channels, as sent: a
  // prediction whose exchange failed is absent, like one that did not hold.
  // Each throws `detail::Stopped` once `stop` is requested.
  detail::ChainQueries chainQueries(std::stop_token stop = {});

  // getChain's walk, over these channels.
  void walkChain(std::int64_t from, std::int64_t to, const detail::ChainSink& sink);
};

}  // namespace Net::Beacon

#endif  // BEACON_CLIENT_CLIENT_STATE_HPP
