// getChain's walk: the records the chain's frequency says come next, asked
// many at once, each taken only when it is linked to the one before, and
// `next` asked where one is not.
#include <algorithm>
#include <utility>

#include "beacon/verify.hpp"
#include "client/chain_walk.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// Whether `candidate`, fetched at `asked`, is the record after `last`: at
// that very stamp, continuing the chain (status 0) from `last`'s output.
bool follows(const Record& last, const std::optional<Record>& candidate, std::int64_t asked) {
  if (!candidate) return false;
  try {
    if (candidate->timeStamp() != asked || candidate->statusCode() != 0) return false;
  } catch (const ReadError&) {
    return false;
  }
  return checkLink(last, *candidate) == Flaw::none;
}

class Walk {
 public:
  Walk(const ChainQueries& queries, std::int64_t from, std::int64_t to, std::size_t most,
       const ChainSink& sink)
      : queries_(queries), to_(to), most_(std::max(most, kFirstWindow)), sink_(sink),
        steps_(from, to) {}

  WalkEnd run(std::int64_t from) {
    if (!take(firstRecord(queries_.current, queries_.next, from))) {
      hand();
      return end_;
    }
    std::size_t window = kFirstWindow;
    std::vector<std::int64_t> stamps;
    for (;;) {
      if (!hand()) return end_;
      predict(window, stamps);
      if (stamps.empty()) {
        // Nothing to predict: the frequency does not read, or `to` is near.
        if (!take(next())) break;
        continue;
      }
      std::vector<std::optional<Record>> fetched = queries_.many(stamps);
      bool held = true;
      bool going = true;
      for (std::size_t i = 0; going && i < stamps.size();) {
        if (steps_.expectedNext() == stamps[i] && follows(lastKept(), fetched[i], stamps[i])) {
          going = take(std::move(fetched[i]));
          ++i;
          continue;
        }
        held = false;
        if (!hand()) return end_;
        going = take(next());
        if (!going) break;
        // After a gap the record `next` gave may be one asked for: the
        // predictions after it still stand, to be checked against it.
        const auto at = std::lower_bound(stamps.begin() + static_cast<std::ptrdiff_t>(i),
                                         stamps.end(), steps_.lastTimeStamp());
        if (at == stamps.end() || *at != steps_.lastTimeStamp()) break;
        i = static_cast<std::size_t>(at - stamps.begin()) + 1;
      }
      if (!going) break;
      window = held ? std::min(2 * window, most_) : std::max(window / 2, kFirstWindow);
    }
    hand();
    return end_;
  }

 private:
  std::optional<Record> next() {
    return queries_.after ? queries_.after(lastKept()) : queries_.next(steps_.lastTimeStamp());
  }

  // Takes `record` as the next one; false when the walk has ended.
  bool take(std::optional<Record>&& record) {
    if (!record) {
      end_ = WalkEnd::chainEnd;
      return false;
    }
    const ChainSteps::Step step = steps_.take(*record);
    if (step == ChainSteps::Step::past) return false;  // `to` reached
    part_.push_back(std::move(*record));
    if (step == ChainSteps::Step::halt) end_ = WalkEnd::chainEnd;
    return step == ChainSteps::Step::onward;
  }

  // Hands on what was found since the last part; false when the sink wants
  // no more.
  bool hand() {
    if (part_.empty()) return true;
    lastHanded_ = part_.back();  // the sink may move the records away
    const bool more = sink_(std::span<Record>(part_));
    part_.clear();
    if (!more) end_ = WalkEnd::sink;
    return more;
  }

  const Record& lastKept() const { return part_.empty() ? *lastHanded_ : part_.back(); }

  // The stamps the last record's frequency says come next, up to `most` of
  // them, none past `to`.
  void predict(std::size_t most, std::vector<std::int64_t>& stamps) const {
    stamps.clear();
    const std::optional<std::int64_t> first = steps_.expectedNext();
    if (!first || *first > to_) return;
    const std::int64_t frequency = *first - steps_.lastTimeStamp();
    for (std::int64_t ts = *first;; ts += frequency) {
      stamps.push_back(ts);
      // Also where the next sum would pass the 64-bit range.
      if (stamps.size() == most || closerThan(ts, to_, frequency)) break;
    }
  }

  const ChainQueries& queries_;
  const std::int64_t to_;
  const std::size_t most_;
  const ChainSink& sink_;
  ChainSteps steps_;
  std::vector<Record> part_;          // found, not yet handed on
  std::optional<Record> lastHanded_;  // the last one of the last part
  WalkEnd end_ = WalkEnd::to;
};

}  // namespace

WalkEnd walkPredicting(const ChainQueries& queries, std::int64_t from, std::int64_t to,
                       std::size_t mostPredicted, const ChainSink& sink) {
  if (to < from) return WalkEnd::to;
  return Walk(queries, from, to, mostPredicted, sink).run(from);
}

}  // namespace Net::Beacon::detail
