// The two walks of getChain: one `next` query a record, and the one the
// Client makes, which fetches the records it expects many at once and asks
// `next` only where they are not there.
#ifndef BEACON_CLIENT_CHAIN_WALK_HPP
#define BEACON_CLIENT_CHAIN_WALK_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "beacon/client.hpp"
#include "beacon/record.hpp"
#include "client/chain_steps.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// The records of [from, to] one `next` query at a time, each after the
// last one kept: what the Client's walk gives on any service whose `next`
// answers agree with its records.
std::vector<Record> walkSequentially(const Query& current, const Query& next,
                                     std::int64_t from, std::int64_t to);
std::vector<Record> walkSequentially(const Client& client, std::int64_t from,
                                     std::int64_t to);

// The records at many time stamps at once, in the order asked: absent where
// the reply is no record or the exchange failed.
using ManyQuery =
    std::function<std::vector<std::optional<Record>>(std::span<const std::int64_t>)>;

// The record after `last`, which it should link to.
using AfterQuery = std::function<std::optional<Record>(const Record& last)>;

struct ChainQueries {
  Query current;
  Query next;
  ManyQuery many;
  // `next` of the last record's stamp; a walk over the queries of a Client
  // asks it again, on a new connection, when the answer does not link.
  AfterQuery after = {};
};

// Takes each part of a walk as it is found, in chain order, and may move
// the records away; false stops the walk.
using ChainSink = std::function<bool(std::span<Record> part)>;

// How many records a walk predicts at once: a few at first, twice as many
// after a window whose predictions all held, half as many after one where
// one failed, at most `mostPredicted`.
inline constexpr std::size_t kFirstWindow = 4;
inline constexpr std::size_t kMostWindow = 256;
// For a Client of `maxConnections`: four rounds of its connections.
constexpr std::size_t mostPredicted(std::size_t maxConnections) noexcept {
  return std::clamp(maxConnections, kFirstWindow / 4, kMostWindow / 4) * 4;
}

// The walk of `walkSequentially`, but from each record kept it asks for the
// records its frequency says come next (`last + k * frequency`, none past
// `to`) all at once, and takes each that is at the stamp asked, has status
// 0 and holds the output value of the one before; at the first that is
// not, it asks `next` of the last one kept, and goes on from there. Each
// part is handed to `sink` before the walk asks for more; nothing is asked
// after the sink says stop. Says how it ended; throws what the queries
// throw, what the steps throw, and what `sink` does.
WalkEnd walkPredicting(const ChainQueries& queries, std::int64_t from, std::int64_t to,
                       std::size_t mostPredicted, const ChainSink& sink);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_CHAIN_WALK_HPP
