// The walk one `next` query a record: slow against a distant service, and
// the measure of the Client's faster walk.
#include <utility>

#include "client/chain_walk.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

std::vector<Record> walkSequentially(const Query& current, const Query& next,
                                     std::int64_t from, std::int64_t to) {
  std::vector<Record> chain;
  if (to < from) return chain;
  ChainSteps steps(from, to);
  for (std::optional<Record> record = firstRecord(current, next, from); record;) {
    const ChainSteps::Step step = steps.take(*record);
    if (step == ChainSteps::Step::past) break;
    chain.push_back(std::move(*record));
    if (step != ChainSteps::Step::onward) break;
    record = next(steps.lastTimeStamp());
  }
  return chain;
}

std::vector<Record> walkSequentially(const Client& client, std::int64_t from,
                                     std::int64_t to) {
  return walkSequentially([&client](std::int64_t ts) { return client.getCurrentRecord(ts); },
                          [&client](std::int64_t ts) { return client.getNextRecord(ts); },
                          from, to);
}

}  // namespace Net::Beacon::detail
