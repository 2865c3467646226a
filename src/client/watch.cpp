// Client::watch and Watch: the chain followed as it grows, one request a
// record when the next is due, the walk of getChain to catch up.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "beacon/client.hpp"
#include "beacon/verify.hpp"
#include "client/chain_walk.hpp"
#include "client/checking.hpp"
#include "client/client_state.hpp"
#include "client/http/loop.hpp"
#include "client/pauses.hpp"

namespace Net::Beacon {

namespace {

using std::chrono::milliseconds;

// The seconds between records, by a record's frequency: a default when it
// does not read or is not positive, and never so long that one record
// could put a watch to sleep for days.
constexpr std::int64_t kDefaultPeriod = 60;
constexpr std::int64_t kLongestPeriod = 3600;

std::int64_t periodOf(const Record& record) {
  try {
    const std::int64_t frequency = record.frequency();
    if (frequency > 0) return std::min(frequency, kLongestPeriod);
  } catch (const ReadError&) {
  }
  return kDefaultPeriod;
}

// How long after its time stamp a record is asked for: the service may
// take a moment to publish it.
std::int64_t marginMillis(std::int64_t period) { return std::min<std::int64_t>(period * 50, 1000); }

// The pauses after a miss: a quarter of the period at first, then up to
// the period itself, within [100 ms, 1 s] at first and [1 s, 30 s] at most.
detail::Backoff backoffFor(std::int64_t period) {
  const std::int64_t millis = period * 1000;
  return detail::Backoff(milliseconds(std::clamp<std::int64_t>(millis / 4, 100, 1000)),
                         milliseconds(std::clamp<std::int64_t>(millis, 1000, 30000)));
}

std::int64_t floorSeconds(std::int64_t millis) {
  return millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
}

}  // namespace

struct Watch::State {
  State(Client::State& client, std::optional<std::int64_t> after)
      : client(client),
        after(after),
        window(std::max(detail::mostPredicted(client.maxConnections), 2 * detail::kFirstWindow)) {}

  std::optional<Record> next(const std::stop_token& stop);

 private:
  std::int64_t dueAt() const;
  std::optional<Record> nextUnlessStopped(const std::stop_token& stop);
  void fetch(const std::stop_token& stop);
  void fetchNewest(const std::stop_token& stop);
  void fetchAfter(std::int64_t stamp, const std::stop_token& stop);
  void walk(std::int64_t from, std::int64_t to, const std::stop_token& stop);
  std::optional<std::int64_t> firstDue(const std::stop_token& stop);
  bool take(std::span<Record> part);
  Record give();

  Client::State& client;
  // Records come after this stamp until one is given; none: from the newest.
  std::optional<std::int64_t> after;
  // The most records fetched ahead: the walk stops taking at half of it,
  // and predicts at most half at once, so no part takes it past.
  std::size_t window;
  std::optional<Record> last;  // the last record given
  std::deque<Record> ahead;    // fetched, sound, not given yet
  std::exception_ptr flaw;     // the CheckError met after `ahead`
  std::optional<std::int64_t> retryAt;  // after a miss: when to ask again
  bool paced = false;  // the newest record asked for, to time the first
  detail::Backoff backoff = backoffFor(kDefaultPeriod);
};

std::optional<Record> Watch::State::next(const std::stop_token& stop) {
  try {
    return nextUnlessStopped(stop);
  } catch (const detail::Stopped&) {
    return std::nullopt;  // what was fetched ahead is kept for the next call
  }
}

std::optional<Record> Watch::State::nextUnlessStopped(const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    if (!ahead.empty()) return give();
    if (flaw) {
      // Asked again no sooner than after a miss, should the caller go on.
      retryAt = detail::saturatedAdd(detail::millisNow(), backoff.take());
      std::rethrow_exception(std::exchange(flaw, nullptr));
    }
    if (!detail::sleepUntil(dueAt(), stop)) return std::nullopt;
    retryAt.reset();
    try {
      fetch(stop);
    } catch (const FetchError&) {
      // Met like an answer that is no record: asked again after a pause.
    }
    if (ahead.empty() && !flaw) {
      const std::int64_t now = detail::millisNow();
      // Once stopped, nothing more is asked (the newest after a later miss).
      const std::optional<std::int64_t> due =
          stop.stop_requested() ? std::nullopt : firstDue(stop);
      retryAt = due && *due > now ? *due : detail::saturatedAdd(now, backoff.take());
    }
  }
}

std::int64_t Watch::State::dueAt() const {
  if (retryAt) return *retryAt;
  if (!last) return std::numeric_limits<std::int64_t>::min();
  const std::int64_t period = periodOf(*last);
  return detail::saturatedAdd(
      detail::millisOf(detail::saturatedAdd(last->timeStamp(), period)),
      marginMillis(period));
}

void Watch::State::fetch(const std::stop_token& stop) {
  if (!last && !after) {
    fetchNewest(stop);
    return;
  }
  const std::int64_t from = last ? last->timeStamp() : *after;
  const std::int64_t now = floorSeconds(detail::millisNow());
  // More than one record due since the last: the walk fetches them many
  // at once. So it does the first time, when `after` may be long past.
  const bool behind =
      !last || detail::saturatedAdd(from, 2 * periodOf(*last)) <= now;
  if (behind && from < now) {
    walk(from + 1, now, stop);
  } else {
    fetchAfter(from, stop);
  }
}

void Watch::State::fetchNewest(const std::stop_token& stop) {
  std::optional<Record> newest = client.askLast(stop);
  if (newest) take(std::span<Record>(&*newest, 1));
}

void Watch::State::fetchAfter(std::int64_t stamp, const std::stop_token& stop) {
  std::optional<Record> record =
      client.ask(detail::kNextPath, stamp, detail::Question::next, stop).record;
  if (record) take(std::span<Record>(&*record, 1));
}

// Ends the exchanges under way and asks nothing more once `stop` is
// requested: a catch-up may take many rounds of them. The parts taken
// before are kept.
void Watch::State::walk(std::int64_t from, std::int64_t to, const std::stop_token& stop) {
  detail::walkPredicting(client.chainQueries(stop, false), from, to, window / 2,
                         [this, &stop](std::span<Record> part) {
                           return take(part) && !stop.stop_requested();
                         });
}

// Keeps the records of `part` that move forward, up to the first that does
// not (a stale answer, which ends the part) or is stamped too far ahead of
// the clock to be due, and, for a checking Client, up to the first that
// does not check out; false when the walk should stop.
bool Watch::State::take(std::span<Record> part) {
  std::optional<std::int64_t> before =
      !ahead.empty() ? ahead.back().timeStamp() : last ? last->timeStamp() : after;
  // Past this no record is taken yet: one would put the watch to sleep
  // until it, and make it pass over the records that come meanwhile.
  const std::int64_t latest =
      detail::saturatedAdd(floorSeconds(detail::millisNow()), kLongestPeriod);
  std::size_t fresh = 0;
  for (; fresh < part.size(); ++fresh) {
    const std::optional<std::int64_t> stamp = detail::stampOf(part[fresh]);
    if (!stamp) {
      // Placed nowhere: not given; for a checking Client, a flaw.
      if (client.key) ++fresh;
      break;
    }
    if ((before && *stamp <= *before) || *stamp > latest) break;
    before = stamp;
  }
  const bool whole = fresh == part.size();
  std::span<Record> kept = part.first(fresh);
  if (client.key && !kept.empty()) {
    ChainChecker checker(*client.key, 0);
    std::optional<ChainFlaw> found = checker.add(kept);
    const Record* linkedTo = !ahead.empty() ? &ahead.back() : last ? &*last : nullptr;
    if (linkedTo && (!found || found->index > 0)) {
      const Flaw link = checkLink(*linkedTo, kept.front());
      if (link != Flaw::none) found = ChainFlaw{0, link};
    }
    if (found) {
      const std::int64_t previous =
          found->index > 0 ? detail::stampOr(kept[found->index - 1], 0)
          : linkedTo      ? linkedTo->timeStamp()
                          : after.value_or(0);
      try {
        detail::raise(found->flaw, detail::stampOr(kept[found->index], previous),
                      "the record of the chain at");
      } catch (const CheckError&) {
        flaw = std::current_exception();
      }
      kept = kept.first(found->index);
    }
  }
  for (Record& record : kept) ahead.push_back(std::move(record));
  return whole && !flaw && ahead.size() < window / 2;
}

// Before the first record, when none is after `after` yet: the moment the
// first one after it is due by the newest record's stamp and frequency,
// asked once, so that a watch of a slow chain waits for it rather than
// asking every few seconds; none when that does not tell.
std::optional<std::int64_t> Watch::State::firstDue(const std::stop_token& stop) {
  if (last || !after || paced) return std::nullopt;
  paced = true;
  std::optional<Record> newest;
  try {
    newest = client.askLast(stop);
  } catch (const FetchError&) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> stamp = newest ? detail::stampOf(*newest) : std::nullopt;
  if (!stamp || *stamp > *after) return std::nullopt;
  const std::int64_t period = periodOf(*newest);
  backoff = backoffFor(period);
  // The first multiple of the period past `after`, counted from the newest:
  // the distance between them, exact in unsigned arithmetic whatever the
  // stamps, tells how far past `after` it lies.
  const std::uint64_t distance =
      static_cast<std::uint64_t>(*after) - static_cast<std::uint64_t>(*stamp);
  const std::int64_t dueStamp = detail::saturatedAdd(
      *after, period - static_cast<std::int64_t>(distance % static_cast<std::uint64_t>(period)));
  return detail::saturatedAdd(detail::millisOf(dueStamp), marginMillis(period));
}

Record Watch::State::give() {
  Record record = std::move(ahead.front());
  ahead.pop_front();
  last = record;
  backoff = backoffFor(periodOf(record));
  return record;
}

Watch::Watch(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Watch::Watch(Watch&& other) noexcept = default;
Watch& Watch::operator=(Watch&& other) noexcept = default;
Watch::~Watch() = default;

std::optional<Record> Watch::next(std::stop_token stop) { return state_->next(stop); }

Watch Client::watch(std::int64_t after) const {
  return Watch(std::make_unique<Watch::State>(*state_, after));
}

Watch Client::watch() const { return Watch(std::make_unique<Watch::State>(*state_, std::nullopt)); }

}  // namespace Net::Beacon
