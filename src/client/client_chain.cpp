// Client::getChain: the walk of chain_walk.hpp over the Client's
// connections.
#include <iterator>

#include "client/chain_walk.hpp"
#include "client/client_state.hpp"

namespace Net::Beacon {

detail::ChainQueries Client::State::chainQueries(std::stop_token stop) {
  return {[this, stop](std::int64_t ts) { return query(detail::kCurrentPath, ts, stop); },
          [this, stop](std::int64_t ts) { return query(detail::kNextPath, ts, stop); },
          // A prediction whose exchange failed is one that did not hold: the
          // walk asks `next` there, which throws should the service be gone.
          [this, stop](std::span<const std::int64_t> stamps) {
            return fetchMany(stamps, false, stop).records;
          }};
}

void Client::State::walkChain(std::int64_t from, std::int64_t to,
                              const detail::ChainSink& sink) {
  const detail::ChainQueries queries = chainQueries();
  if (!key) {
    detail::walkPredicting(queries, from, to, detail::mostPredicted(maxConnections), sink);
    return;
  }
  // Each part is checked, and linked to the one before, before anyone sees
  // it.
  ChainChecker checker(*key, 0);
  std::int64_t lastStamp = from;  // of the record before the part
  detail::walkPredicting(
      queries, from, to, detail::mostPredicted(maxConnections),
      [&](std::span<Record> part) {
        if (const auto flaw = checker.add(part)) {
          const std::size_t at = flaw->index - (checker.count() - part.size());
          const std::int64_t before = at > 0 ? detail::stampOr(part[at - 1], lastStamp) : lastStamp;
          detail::raise(flaw->flaw, detail::stampOr(part[at], before), "the record of the chain at");
        }
        if (!part.empty()) lastStamp = detail::stampOr(part.back(), lastStamp);
        return sink(part);
      });
}

void Client::getChain(std::int64_t from, std::int64_t to,
                      const std::function<bool(std::span<const Record>)>& sink) const {
  state_->walkChain(from, to, [&sink](std::span<Record> part) { return sink(part); });
}

std::vector<Record> Client::getChain(std::int64_t from, std::int64_t to) const {
  std::vector<Record> chain;
  state_->walkChain(from, to, [&chain](std::span<Record> part) {
    chain.insert(chain.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
    return true;
  });
  return chain;
}

}  // namespace Net::Beacon
