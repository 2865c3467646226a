// Client::getChain: the walk of chain_walk.hpp over the Client's
// connections.
#include <iterator>
#include <string>

#include "beacon/verify.hpp"
#include "text/decimal.hpp"

#include "client/chain_walk.hpp"
#include "client/client_state.hpp"

namespace Net::Beacon::inline BEACON_ABI {

detail::ChainQueries Client::State::chainQueries(std::stop_token stop, bool raiseMisfits) {
  // Each answer must fit its question, or it is asked again on a new
  // connection; a second that does not fit either is what the service says.
  // The first record is asked on a new connection: any later record fits
  // "the next after `from - 1`", a stray reply among them, and nothing
  // before it would show that one was skipped.
  const auto asked = [this, stop, raiseMisfits](std::string_view path,
                                                detail::Question question) {
    return [this, stop, raiseMisfits, path, question](std::int64_t ts) {
      Answer answer = ask(path, ts, question, stop, true);
      if (!answer.fits) {
        // The record at the bottom of the range is only looked for: the
        // next one after it is asked then.
        if (question == detail::Question::current || !raiseMisfits) {
          return std::optional<Record>();
        }
        detail::raiseMisfit(*answer.record, question, ts, key.has_value());
      }
      return std::move(answer.record);
    };
  };
  detail::ChainQueries queries{asked(detail::kCurrentPath, detail::Question::current),
          asked(detail::kNextPath, detail::Question::next),
          // A prediction whose exchange failed is one that did not hold: the
          // walk asks `next` there, which throws should the service be gone.
          [this, stop](std::span<const std::int64_t> stamps) {
            detail::FetchedRecords fetched = fetchMany(stamps, false, stop);
            if (fetched.stopped) throw detail::Stopped{};
            return std::move(fetched.records);
          },
          // The next record links to the last one, unless it starts a chain.
          [this, stop](const Record& last) {
            const std::int64_t ts = detail::stampOr(last, 0);
            return ask(detail::pathOf(detail::kNextPath, ts),
                       [&last, ts](const Record& r) {
                         if (!detail::fits(r, detail::Question::next, ts)) return false;
                         try {
                           if (r.statusCode() == 1) return true;
                         } catch (const ReadError&) {
                           return false;
                         }
                         return checkLink(last, r) == Flaw::none;
                       },
                       stop)
                .record;
          }};
  return archive ? throughArchive(std::move(queries)) : queries;
}

WalkEnd Client::State::walkChain(std::int64_t from, std::int64_t to,
                                 const detail::ChainSink& sink, const std::stop_token& stop) {
  const detail::ChainQueries queries = chainQueries(stop);
  // The record before the part to come, as the archive knows it: a part
  // that follows it is joined to it.
  std::optional<std::int64_t> storedUpTo;
  std::optional<std::int64_t> reached;  // the stamp of the last record handed on
  // A checking Client checks each part, and links it to the one before,
  // before anyone sees it.
  std::optional<ChainChecker> checker;
  if (key) checker.emplace(*key, 0);
  bool inSink = false;  // what the sink throws is the sink's
  const auto hand = [&](std::span<Record> part) {
    if (checker) {
      if (const auto flaw = checker->add(part)) {
        const std::size_t at = flaw->index - (checker->count() - part.size());
        const std::int64_t before =
            at > 0 ? detail::stampOr(part[at - 1], reached.value_or(from)) : reached.value_or(from);
        detail::raise(flaw->flaw, detail::stampOr(part[at], before), "the record of the chain at");
      }
    }
    if (archive && !part.empty()) {
      // Checked first, for a checking Client: only sound records are added.
      storeChain(part, storedUpTo);
      storedUpTo = detail::stampOf(part.back());
    }
    if (!part.empty()) {
      if (const auto stamp = detail::stampOf(part.back())) reached = stamp;
    }
    inSink = true;
    const bool more = sink(part);
    inSink = false;
    return more;
  };
  try {
    return detail::walkPredicting(queries, from, to, detail::mostPredicted(maxConnections), hand);
  } catch (const detail::Stopped&) {
    detail::raiseStopped("getChain", {}, reached);
  } catch (const FetchError& e) {
    if (inSink) throw;
    const std::string where =
        reached ? "after the record at time stamp " + std::string(detail::Decimal(*reached).view())
                : "before its first record";
    throw WalkError("beacon: the walk failed " + where + ": " + e.what(), e.kind(),
                    e.httpStatus(), reached, {});
  }
}

WalkEnd Client::getChain(std::int64_t from, std::int64_t to,
                         const std::function<bool(std::span<const Record>)>& sink,
                         std::stop_token stop) const {
  return detail::unlessHookThrew([&] {
    return state_->walkChain(
        from, to, [&sink](std::span<Record> part) { return sink(part); }, stop);
  });
}

std::vector<Record> Client::getChain(std::int64_t from, std::int64_t to,
                                     std::stop_token stop) const {
  std::vector<Record> chain;
  try {
    detail::unlessHookThrew([&] {
      return state_->walkChain(
          from, to,
          [&chain](std::span<Record> part) {
            chain.insert(chain.end(), std::make_move_iterator(part.begin()),
                         std::make_move_iterator(part.end()));
            return true;
          },
          stop);
    });
  } catch (const WalkError& e) {
    throw WalkError(e.what(), e.kind(), e.httpStatus(), e.reached(), std::move(chain));
  } catch (const Stopped& e) {
    throw Stopped(e.what(), {}, e.reached(), std::move(chain));
  }
  return chain;
}

}  // namespace Net::Beacon
