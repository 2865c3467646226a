// A Client that reads through an archive: what it holds is not asked of the
// service, and what the service sends is added to it.
#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "client/client_state.hpp"
#include "client/pauses.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

// How far past the last record the archive is searched for the next one:
// a few periods cover a missing record or two; past them the service is
// asked, as it would be for a gap.
constexpr std::int64_t kPeriodsSearched = 64;

}  // namespace

std::optional<Record> Client::State::archived(std::int64_t timeStamp) {
  const std::lock_guard lock(archiveMutex);
  std::optional<ArchivedRecord> kept = archive->get(timeStamp);
  if (!kept) return std::nullopt;
  return std::move(kept->record);
}

bool Client::State::trusted(std::int64_t timeStamp) {
  const std::lock_guard lock(archiveMutex);
  const std::optional<std::int64_t> checkpoint = archive->checkpoint(*key);
  return checkpoint && timeStamp <= *checkpoint;
}

void Client::State::store(std::span<const Record> records) {
  // A record whose stamp does not read has no place in it.
  std::vector<Record> placed;
  for (const Record& r : records) {
    if (detail::stampOf(r)) placed.push_back(r);
  }
  if (placed.empty()) return;
  const std::lock_guard lock(archiveMutex);
  (void)archive->put(placed);
}

void Client::State::storeChain(std::span<const Record> records,
                               std::optional<std::int64_t> after) {
  // As far as the stamps go forward: a walk keeps a record that does not,
  // to show it, but it is no part of a stretch.
  std::size_t forward = 0;
  std::optional<std::int64_t> before = after;
  for (; forward < records.size(); ++forward) {
    const std::optional<std::int64_t> stamp = detail::stampOf(records[forward]);
    if (!stamp || (before && *stamp <= *before)) break;
    before = stamp;
  }
  if (forward == 0) return;
  const std::lock_guard lock(archiveMutex);
  (void)archive->putChain(records.first(forward), after);
}

detail::ChainQueries Client::State::throughArchive(detail::ChainQueries queries) {
  // The first record of a walk from `from`: the one archived at `from`,
  // which nothing can come before, when there is one.
  queries.next = [this, next = std::move(queries.next)](std::int64_t ts) {
    if (ts != std::numeric_limits<std::int64_t>::max()) {
      if (std::optional<Record> at = archived(ts + 1)) return at;
    }
    return next(ts);
  };
  queries.current = [this, current = std::move(queries.current)](std::int64_t ts) {
    if (std::optional<Record> at = archived(ts)) return at;
    return current(ts);
  };
  // Predictions the archive holds are taken from it, and checked against
  // the walk as fetched ones are.
  queries.many = [this, many = std::move(queries.many)](std::span<const std::int64_t> stamps) {
    std::vector<std::optional<Record>> found(stamps.size());
    std::vector<std::int64_t> missing;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      found[i] = archived(stamps[i]);
      if (!found[i]) {
        missing.push_back(stamps[i]);
        where.push_back(i);
      }
    }
    if (!missing.empty()) {
      std::vector<std::optional<Record>> fetched = many(missing);
      for (std::size_t k = 0; k < where.size(); ++k) found[where[k]] = std::move(fetched[k]);
    }
    return found;
  };
  // The service's next of `last`: the archived record after it, when a
  // walk joined the two; the record it sends otherwise, added as joined.
  queries.after = [this, after = std::move(queries.after)](const Record& last) {
    const std::optional<std::int64_t> stamp = detail::stampOf(last);
    if (stamp) {
      std::int64_t frequency = 60;
      try {
        frequency = std::max<std::int64_t>(last.frequency(), 1);
      } catch (const ReadError&) {
      }
      const std::int64_t until = detail::saturatedAdd(
          *stamp, std::min(frequency, std::numeric_limits<std::int64_t>::max() / kPeriodsSearched) *
                      kPeriodsSearched);
      std::optional<ArchivedRecord> next;
      {
        const std::lock_guard lock(archiveMutex);
        if (*stamp != std::numeric_limits<std::int64_t>::max()) {
          archive->range(*stamp + 1, std::max(until, *stamp + 1),
                         [&next](std::span<const ArchivedRecord> part) {
                           next = part.front();
                           return false;
                         });
        }
      }
      if (next && next->joined) return std::optional<Record>(std::move(next->record));
    }
    std::optional<Record> record = after(last);
    // Only its link is known sound here: a checking Client stores it once
    // its checks are made, where the walk takes it.
    if (record && stamp && !key) storeChain(std::span<const Record>(&*record, 1), stamp);
    return record;
  };
  return queries;
}

detail::FetchedRecords Client::State::fetchThrough(std::span<const std::int64_t> timeStamps,
                                                   bool judge, const std::stop_token& stop) {
  if (!archive) return fetchMany(timeStamps, judge, stop);
  const PublicKey* const judgeBy = judge && key ? &*key : nullptr;
  detail::FetchedRecords out;
  out.records.resize(timeStamps.size());
  if (judgeBy) out.flaws.resize(timeStamps.size(), Flaw::none);
  std::vector<std::int64_t> missing;
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < timeStamps.size(); ++i) {
    out.records[i] = archived(timeStamps[i]);
    if (!out.records[i]) {
      missing.push_back(timeStamps[i]);
      where.push_back(i);
    } else if (judgeBy && !trusted(timeStamps[i])) {
      out.flaws[i] =
          detail::judge(*out.records[i], *judgeBy, detail::Question::current, timeStamps[i]);
    }
  }
  if (missing.empty()) return out;
  detail::FetchedRecords fetched = fetchMany(missing, judge, stop);
  std::vector<Record> sound;
  for (std::size_t k = 0; k < where.size(); ++k) {
    const std::size_t i = where[k];
    out.records[i] = std::move(fetched.records[k]);
    if (judgeBy) out.flaws[i] = fetched.flaws[k];
    const bool flawless = !judgeBy || out.flaws[i] == Flaw::none;
    if (out.records[i] && flawless && detail::stampOf(*out.records[i]) == timeStamps[i]) {
      sound.push_back(*out.records[i]);
    }
  }
  for (detail::Failure& f : fetched.failed) out.failed.push_back({where[f.index], std::move(f.error)});
  for (const std::size_t k : fetched.unasked) out.unasked.push_back(where[k]);
  out.stopped = fetched.stopped;
  // What came is kept, even from a batch that then failed or stopped.
  store(sound);
  return out;
}

}  // namespace Net::Beacon
