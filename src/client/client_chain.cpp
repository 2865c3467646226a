// Client::getChain: the walk of chain_walk.hpp over the Client's
// connections.
#include <iterator>

#include "client/chain_walk.hpp"
#include "client/client_state.hpp"

namespace Net::Beacon {

void Client::State::walkChain(std::int64_t from, std::int64_t to,
                              const detail::ChainSink& sink) {
  const detail::ChainQueries queries{
      [this](std::int64_t ts) { return query(detail::kCurrentPath, ts); },
      [this](std::int64_t ts) { return query(detail::kNextPath, ts); },
      // A prediction whose exchange failed is one that did not hold: the
      // walk asks `next` there, which throws should the service be gone.
      [this](std::span<const std::int64_t> stamps) { return fetchMany(stamps).records; }};
  detail::walkPredicting(queries, from, to, detail::mostPredicted(maxConnections), sink);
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
