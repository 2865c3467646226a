// Client::watch and Watch: the chain followed as it grows, on a timeline
// anchored on the newest record, each record asked for when the service
// publishes it (as the records met so far showed), the walk of getChain to
// catch up.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "beacon/verify.hpp"
#include "client/chain_walk.hpp"
#include "client/checking.hpp"
#include "client/client_state.hpp"
#include "client/http/loop.hpp"
#include "client/pauses.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

using detail::saturatedAdd;
using detail::saturatedSub;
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

// The latest a service publishes a record after its stamp, in
// milliseconds: a fifth of the period, 10 s at most.
std::int64_t latestPublication(std::int64_t period) {
  return std::min<std::int64_t>(period * 200, 10'000);
}

// How close after its publication a record is asked for, once the watch has
// learnt when that is: a twentieth of the period, within [20 ms, 250 ms].
std::int64_t precisionOf(std::int64_t period) {
  return std::clamp<std::int64_t>(period * 50, 20, 250);
}

// A record stamped more than a period and this margin past the timeline is
// not taken yet. The timeline starts no earlier than the newest record's
// stamp, and the next record comes a period after it, so no record that
// exists lies that far ahead: only a stray answer does, and taking it would
// make the watch pass over every record stamped before it.
constexpr std::int64_t kMarginSeconds = 1;

// Answers past the margin that have lasted this long, with nothing taken
// meanwhile, are the chain's: it moved on while the timeline did not (a
// service back from a pause, the watch anchored during it), and the
// timeline is anchored again on the newest record, should that be ahead.
// Long enough for any stray answer of a moment to have passed.
constexpr std::int64_t kReanchorAfter = 10'000;

// The pauses after a failed exchange, an answer of no use or a record
// later than it is ever published: a quarter of the period at first, then
// up to the period itself, within [100 ms, 1 s] at first and [1 s, 30 s] at
// most.
detail::Backoff backoffFor(std::int64_t period) {
  const std::int64_t millis = period * 1000;
  return detail::Backoff(milliseconds(std::clamp<std::int64_t>(millis / 4, 100, 1000)),
                         milliseconds(std::clamp<std::int64_t>(millis, 1000, 30000)));
}

// The pauses between asks for a record not published yet, while the watch
// does not know when it will be: from the precision, doubling.
detail::Backoff searchFor(std::int64_t period) {
  return detail::Backoff(milliseconds(precisionOf(period)),
                         milliseconds(std::clamp<std::int64_t>(period * 1000, 1000, 30000)));
}

std::int64_t floorSeconds(std::int64_t millis) {
  return millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
}

// The service's time as a watch reckons it: `phase` milliseconds past the
// stamp `stamp` at `steady` on the steady clock, and moving with it since,
// whatever the system clock does. Sums saturate, so that stamps at the ends
// of the 64-bit range make moments that never come rather than wrong ones.
class Timeline {
 public:
  // On the newest record, stamped `stamp`, asked for at `clock` on the
  // system clock and `steady` on the steady clock: the system clock's time,
  // when it lies between the stamp and the latest the next record can be
  // published; otherwise the nearer of the two, so that a wrong clock
  // makes the timeline no earlier than the newest record nor later than
  // the next.
  static Timeline anchored(std::int64_t stamp, std::int64_t period, std::int64_t clock,
                           std::int64_t steady) noexcept {
    const std::int64_t latest = period * 1000 + latestPublication(period);
    const std::int64_t phase =
        std::clamp<std::int64_t>(saturatedSub(clock, detail::millisOf(stamp)), 0, latest);
    return Timeline(stamp, phase, steady);
  }

  // When, on the steady clock, it reads `millis` past the stamp `seconds`.
  std::int64_t steadyAt(std::int64_t seconds, std::int64_t millis) const noexcept {
    const std::int64_t from = detail::millisOf(saturatedSub(seconds, stamp_));
    return saturatedAdd(steady_, saturatedAdd(saturatedSub(from, phase_), millis));
  }
  // How far past the stamp `seconds` it reads at `steady`, in milliseconds
  // (negative before it).
  std::int64_t past(std::int64_t seconds, std::int64_t steady) const noexcept {
    return saturatedSub(steady, steadyAt(seconds, 0));
  }
  // The latest stamp it has read `millis` past by `steady`.
  std::int64_t stampAt(std::int64_t steady, std::int64_t millis) const noexcept {
    const std::int64_t since = saturatedAdd(saturatedSub(steady, steady_), phase_);
    return saturatedAdd(stamp_, floorSeconds(saturatedSub(since, millis)));
  }
  // How far it is ahead of the system clock reading `clock` at `steady`.
  std::int64_t ahead(std::int64_t clock, std::int64_t steady) const noexcept {
    const std::int64_t reads = saturatedAdd(
        detail::millisOf(stamp_), saturatedAdd(phase_, saturatedSub(steady, steady_)));
    return saturatedSub(reads, clock);
  }
  // Whether `other` reads later than this one.
  bool behind(const Timeline& other) const noexcept {
    return other.phase_ > past(other.stamp_, other.steady_);
  }

 private:
  Timeline(std::int64_t stamp, std::int64_t phase, std::int64_t steady) noexcept
      : stamp_(stamp), phase_(phase), steady_(steady) {}

  std::int64_t stamp_;
  std::int64_t phase_;
  std::int64_t steady_;
};

// When a service publishes its records, in milliseconds past their stamps
// on the timeline, as the asks for them showed: recent records were there
// by `there` and not yet at `notYet`. Each record is asked for at `there`,
// or halfway between the two while they lie further apart than the
// precision; now and then a little earlier (a probe), to follow a service
// that speeds up: one probe after another, each twice as far down, while
// they find the record, and fewer of them while they do not.
class Publication {
 public:
  explicit Publication(std::int64_t period) noexcept { setPeriod(period); }

  void setPeriod(std::int64_t period) noexcept {
    precision_ = precisionOf(period);
    latest_ = period * 1000 + latestPublication(period);
    longestProbe_ = period * 1000;
    probe_ = precision_;
  }

  struct Ask {
    std::int64_t at;
    bool probe;
  };
  // When to ask first for a record: at its stamp until one was met.
  Ask first() const noexcept {
    if (!there_) return {0, false};
    if (!notYet_ || sinceProbe_ >= probeEvery_) return {*there_ - probe_, true};
    if (*there_ - *notYet_ > precision_) return {*notYet_ + (*there_ - *notYet_) / 2, false};
    return {*there_, false};
  }
  // When recent records were there by; until one was met, the latest any
  // is published.
  std::int64_t settled() const noexcept { return there_.value_or(latest_); }
  // After a miss at `at`, when recent records were there by, if later.
  std::optional<std::int64_t> thereAfter(std::int64_t at) const noexcept {
    if (there_ && *there_ > at) return there_;
    return std::nullopt;
  }
  // Whether a record missed at `at` may still be to be published, rather
  // than late.
  bool mayCome(std::int64_t at) const noexcept { return at < latest_; }

  // The record was found by the ask at `found`, after misses up to
  // `missed` (none: at its first ask); `probe` says the first was one. A
  // record found far later than any is published (a search overshoots by
  // up to twice) says nothing of when.
  void learn(std::optional<std::int64_t> missed, std::int64_t found, bool probe) noexcept {
    if (found > 2 * latest_ || found < -longestProbe_) return;
    if (!missed) {
      if (!there_ || found < *there_) there_ = found;
      if (notYet_ && *notYet_ >= *there_) notYet_.reset();
      if (probe) {
        // The service publishes earlier than it did: further down next.
        probe_ = std::min(2 * probe_, longestProbe_);
        probeEvery_ = kFirstProbeEvery;
        sinceProbe_ = probeEvery_;
      } else {
        ++sinceProbe_;
      }
      return;
    }
    notYet_ = missed;
    there_ = found;
    if (probe) {
      probe_ = precision_;
      probeEvery_ = std::min(2 * probeEvery_, kMostProbeEvery);
      sinceProbe_ = 0;
    } else {
      ++sinceProbe_;
    }
  }

 private:
  static constexpr std::size_t kFirstProbeEvery = 16;
  static constexpr std::size_t kMostProbeEvery = 64;

  std::int64_t precision_ = 0;
  std::int64_t latest_ = 0;        // past this a record is late
  std::int64_t longestProbe_ = 0;  // a period
  std::optional<std::int64_t> notYet_;
  std::optional<std::int64_t> there_;
  std::int64_t probe_ = 0;  // how far below `there_` the next probe asks
  std::size_t probeEvery_ = kFirstProbeEvery;  // records
  std::size_t sinceProbe_ = 0;
};

}  // namespace

struct Watch::State {
  State(Client::State& client, std::optional<std::int64_t> after)
      : client(client),
        after(after),
        window(std::max(detail::mostPredicted(client.maxConnections), 2 * detail::kFirstWindow)) {}

  std::optional<Record> next(const std::stop_token& stop);
  std::optional<std::int64_t> timelineAhead() const;

 private:
  // A record fetched and not given yet, with the stamp the watch takes it to
  // have: its own, or where the next was due for one whose stamp does not
  // read.
  struct Met {
    Record record;
    std::int64_t stamp;
  };
  // Why a part of the chain was not taken whole.
  enum class Cut { none, stale, early, unreadable, flaw };
  // The newest record, as a timeline is anchored on it.
  struct Anchor {
    Timeline timeline;
    std::int64_t stamp;
    std::int64_t period;
    std::optional<std::int64_t> spacing;  // from the record before it
  };

  std::optional<Record> nextUnlessStopped(const std::stop_token& stop);
  std::optional<Anchor> newest(const std::stop_token& stop);
  bool anchor(const std::stop_token& stop);
  bool anchorAgain(const std::stop_token& stop);
  std::int64_t expected() const;
  std::int64_t firstAsk();
  void ask(const std::stop_token& stop);
  void askNext(std::int64_t due, std::int64_t now, const std::stop_token& stop);
  bool walk(std::int64_t from, std::int64_t to, const std::stop_token& stop);
  bool metEarly(const std::stop_token& stop);
  std::int64_t latest() const;
  Cut take(std::span<Record> part);
  void setPeriod(std::int64_t followed) noexcept;
  void tellClock() const;
  Record give();
  [[noreturn]] void raiseFlaw();
  void pause() { retryAt = saturatedAdd(detail::steadyMillisNow(), backoff.take()); }

  Client::State& client;
  // Records come after this stamp until one is given; none: after the
  // newest at the first call.
  std::optional<std::int64_t> after;
  // The most records fetched ahead: the walk stops taking at half of it,
  // and predicts at most half at once, so no part takes it past.
  std::size_t window;

  std::optional<Timeline> timeline;  // from the first call on
  // The stamp of the last record given (or taken to have it), of `after`
  // or of the newest record at first; records come after it.
  std::int64_t at = 0;
  bool atRecord = false;  // `at` is a record's, not `after`
  std::int64_t known = 0;  // the latest stamp of a record known to exist
  std::int64_t period = 0;  // the one followed
  std::optional<std::int64_t> spacing;  // between the last two records met
  Publication publication{kDefaultPeriod};
  // The asks for the record after `at`: the latest that found nothing, and
  // whether the first was a probe.
  std::optional<std::int64_t> missed;
  bool probing = false;
  std::optional<std::int64_t> retryAt;     // on the steady clock
  std::optional<std::int64_t> earlySince;  // answers past the margin since

  std::optional<Record> last;  // for a checking Client: the last given, linked to
  std::deque<Met> ahead;       // fetched, sound, not given yet
  std::exception_ptr flaw;     // the CheckError met after `ahead`
  // Where the watch goes on after the flaw: past a record whose stamp does
  // not read, rather than asking for it again.
  std::optional<std::int64_t> flawMovesTo;
  detail::Backoff backoff = backoffFor(kDefaultPeriod);
  detail::Backoff search = searchFor(kDefaultPeriod);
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
    if (flaw) raiseFlaw();
    if (!timeline && !anchor(stop)) {
      if (!detail::sleepUntilSteady(saturatedAdd(detail::steadyMillisNow(), backoff.take()),
                                    stop)) {
        return std::nullopt;
      }
      continue;
    }
    if (!retryAt) retryAt = firstAsk();
    if (!detail::sleepUntilSteady(*retryAt, stop)) return std::nullopt;
    retryAt.reset();
    ask(stop);
  }
}

// The newest record and the one before it, unchecked: their stamps and the
// frequency are all that is used. The record before tells the spacing,
// lest a frequency that overstates it put the watch to sleep for long.
std::optional<Watch::State::Anchor> Watch::State::newest(const std::stop_token& stop) {
  const std::int64_t steady = detail::steadyMillisNow();
  const std::int64_t clock = detail::millisNow();
  std::optional<Record> record;
  try {
    record = client.askNewest(stop);
  } catch (const FetchError&) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> stamp = record ? detail::stampOf(*record) : std::nullopt;
  if (!stamp) return std::nullopt;
  std::int64_t followed = periodOf(*record);
  std::optional<std::int64_t> gap;
  try {
    const std::optional<Record> before =
        client.ask(detail::kPreviousPath, *stamp, detail::Question::previous, stop).record;
    const std::optional<std::int64_t> was = before ? detail::stampOf(*before) : std::nullopt;
    if (was && *was < *stamp) {
      gap = saturatedSub(*stamp, *was);
      followed = std::min(followed, *gap);
    }
  } catch (const FetchError&) {
    // The frequency alone, then.
  }
  return Anchor{Timeline::anchored(*stamp, followed, clock, steady), *stamp, followed, gap};
}

bool Watch::State::anchor(const std::stop_token& stop) {
  const std::optional<Anchor> found = newest(stop);
  if (!found) return false;
  timeline = found->timeline;
  known = found->stamp;
  spacing = found->spacing;
  at = after.value_or(found->stamp);
  atRecord = !after;
  setPeriod(found->period);
  tellClock();
  return true;
}

// Whether the timeline, just anchored, disagrees with the system clock.
void Watch::State::tellClock() const {
  if (!client.report) return;
  const std::int64_t ahead = timeline->ahead(detail::millisNow(), detail::steadyMillisNow());
  if (ahead == 0) return;
  Event e{Event::Kind::clock};
  e.ahead = milliseconds(ahead);
  client.report(e);
}

// Only ever later: records are still asked for in chain order from `at`,
// so none is passed over.
bool Watch::State::anchorAgain(const std::stop_token& stop) {
  const std::optional<Anchor> found = newest(stop);
  if (!found || !timeline->behind(found->timeline)) return false;
  timeline = found->timeline;
  known = std::max(known, found->stamp);
  // What was learnt of the publication was on the timeline before.
  publication = Publication(period);
  tellClock();
  return true;
}

void Watch::State::setPeriod(std::int64_t followed) noexcept {
  if (followed == period) return;
  period = followed;
  publication.setPeriod(period);
  backoff = backoffFor(period);
  search = searchFor(period);
}

// The stamp of the record after `at`: a period on, or, from a stamp past the
// newest record known, the first a whole number of periods past that
// record.
std::int64_t Watch::State::expected() const {
  if (at <= known) return saturatedAdd(at, period);
  // The distance, exact in unsigned arithmetic whatever the stamps.
  const std::uint64_t distance = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(known);
  return saturatedAdd(
      at, period - static_cast<std::int64_t>(distance % static_cast<std::uint64_t>(period)));
}

// When to ask first for the record after `at`: at once when records are
// known to be there already, else when it should be published.
std::int64_t Watch::State::firstAsk() {
  if (at < known) return detail::steadyMillisNow();
  const Publication::Ask plan = publication.first();
  probing = plan.probe;
  return timeline->steadyAt(expected(), plan.at);
}

void Watch::State::ask(const std::stop_token& stop) {
  const std::int64_t now = detail::steadyMillisNow();
  const std::int64_t due = expected();
  const std::int64_t by = publication.settled();
  try {
    if (at < known || now >= timeline->steadyAt(saturatedAdd(due, period), by)) {
      // More than one record due: the walk fetches them many at once.
      const std::int64_t from = saturatedAdd(at, 1);
      const std::int64_t to = std::max(timeline->stampAt(now, by), known);
      if (client.report) {
        Event e{Event::Kind::catchUp};
        e.from = from;
        e.to = to;
        client.report(e);
      }
      const bool early = walk(from, to, stop);
      if (ahead.empty() && !flaw && !(early && metEarly(stop))) pause();
      return;
    }
    askNext(due, now, stop);
  } catch (const FetchError&) {
    // Met like an answer of no use: asked again after a pause. What a walk
    // took before is kept.
    if (ahead.empty() && !flaw) pause();
  }
}

void Watch::State::askNext(std::int64_t due, std::int64_t now, const std::stop_token& stop) {
  const std::int64_t asked = timeline->past(due, now);
  // With the last record at hand, the answer must link to it: a stray reply
  // is asked again on a new connection rather than met as a flaw.
  std::optional<Record> record =
      last ? client.chainQueries(stop, false).after(*last)
           : client.ask(detail::kNextPath, at, detail::Question::next, stop).record;
  if (!record) {
    missed = std::max(missed.value_or(asked), asked);
    if (const std::optional<std::int64_t> there = publication.thereAfter(asked)) {
      retryAt = timeline->steadyAt(due, *there);
    } else if (publication.mayCome(asked)) {
      retryAt = saturatedAdd(detail::steadyMillisNow(), search.take());
    } else {
      pause();
    }
    return;
  }
  const Cut cut = take(std::span<Record>(&*record, 1));
  if (!ahead.empty()) {
    if (cut != Cut::unreadable && ahead.front().stamp == due) {
      publication.learn(missed, asked, probing);
    }
    return;
  }
  if (flaw || (cut == Cut::early && metEarly(stop))) return;
  pause();
}

// After an answer stamped past the margin, with nothing taken: whether the
// timeline is anchored again, the answers having gone on long enough, so
// that the watch asks again at once.
bool Watch::State::metEarly(const std::stop_token& stop) {
  const std::int64_t now = detail::steadyMillisNow();
  if (!earlySince) {
    earlySince = now;
    return false;
  }
  if (now - *earlySince < kReanchorAfter) return false;
  earlySince.reset();
  return anchorAgain(stop);
}

// Past this stamp no record is taken yet.
std::int64_t Watch::State::latest() const {
  return saturatedAdd(timeline->stampAt(detail::steadyMillisNow(), 0), period + kMarginSeconds);
}

// Ends the exchanges under way and asks nothing more once `stop` is
// requested: a catch-up may take many rounds of them. The parts taken
// before are kept. True when a `next` answer lay past the margin, which
// the walk passes over unseen as a record past `to`.
bool Watch::State::walk(std::int64_t from, std::int64_t to, const std::stop_token& stop) {
  detail::ChainQueries queries = client.chainQueries(stop, false);
  bool early = false;
  queries.next = [&early, next = std::move(queries.next),
                  past = latest()](std::int64_t stamp) {
    std::optional<Record> record = next(stamp);
    if (record && detail::stampOr(*record, 0) > past) early = true;
    return record;
  };
  detail::walkPredicting(queries, from, to, window / 2, [this, &stop](std::span<Record> part) {
    return take(part) == Cut::none && !stop.stop_requested() && ahead.size() < window / 2;
  });
  return early;
}

// Keeps the records of `part` that move forward, up to the first that does
// not (a stale answer, which ends the part) or is stamped past the margin,
// and up to one whose stamp does not read, taken to be where the next is
// due; for a checking Client, up to the first that does not check out.
Watch::State::Cut Watch::State::take(std::span<Record> part) {
  const std::int64_t from = ahead.empty() ? at : ahead.back().stamp;
  const std::int64_t past = latest();
  std::vector<std::int64_t> stamps;  // of the records kept
  stamps.reserve(part.size());
  Cut cut = Cut::none;
  std::int64_t before = from;
  for (const Record& record : part) {
    const std::optional<std::int64_t> stamp = detail::stampOf(record);
    if (!stamp) {
      stamps.push_back(ahead.empty() && stamps.empty() ? expected() : saturatedAdd(before, period));
      cut = Cut::unreadable;
      break;
    }
    if (*stamp <= before) {
      cut = Cut::stale;
      break;
    }
    if (*stamp > past) {
      cut = Cut::early;
      break;
    }
    stamps.push_back(*stamp);
    before = *stamp;
  }
  std::span<Record> kept = part.first(stamps.size());
  // The error is made before anything changes, and kept after the records
  // before it, so that memory running out leaves none of it behind.
  std::exception_ptr found;
  std::optional<std::int64_t> movesTo;
  if (client.key && !kept.empty()) {
    ChainChecker checker(*client.key, 0);
    std::optional<ChainFlaw> flawed = checker.add(kept);
    const Record* linkedTo = !ahead.empty() ? &ahead.back().record : last ? &*last : nullptr;
    if (linkedTo && (!flawed || flawed->index > 0)) {
      const Flaw link = checkLink(*linkedTo, kept.front());
      if (link != Flaw::none) flawed = ChainFlaw{0, link};
    }
    if (flawed) {
      const std::size_t i = flawed->index;
      const std::int64_t previous = i > 0 ? stamps[i - 1] : from;
      try {
        detail::raise(flawed->flaw, detail::stampOr(kept[i], previous),
                      "the record of the chain at");
      } catch (const CheckError&) {
        found = std::current_exception();
      }
      if (cut == Cut::unreadable && i + 1 == stamps.size()) movesTo = stamps[i];
      kept = kept.first(i);
      cut = Cut::flaw;
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ahead.push_back(Met{std::move(kept[i]), stamps[i]});
  }
  if (found) {
    flaw = found;
    flawMovesTo = movesTo;
  }
  // Told once the records before it are kept, should the hook throw.
  if (cut == Cut::stale && client.report) {
    Event e{Event::Kind::stale};
    e.from = detail::stampOr(part[stamps.size()], before);
    e.to = before;
    client.report(e);
  }
  return cut;
}

// Everything that may throw comes before the first change, so that memory
// running out loses no record: the next call gives it again.
Record Watch::State::give() {
  Met& front = ahead.front();
  const std::optional<std::int64_t> gap =
      atRecord && front.stamp > at ? std::optional(saturatedSub(front.stamp, at)) : spacing;
  const std::int64_t stated = periodOf(front.record);
  const std::int64_t followed = gap ? std::min(stated, *gap) : stated;
  std::optional<Record> linked;
  if (client.key) linked = front.record;
  Record given = std::move(front.record);
  at = front.stamp;
  ahead.pop_front();
  atRecord = true;
  known = std::max(known, at);
  spacing = gap;
  if (client.key) last = std::move(linked);
  setPeriod(followed);
  backoff = backoffFor(period);
  search = searchFor(period);
  missed.reset();
  probing = false;
  retryAt.reset();
  earlySince.reset();
  return given;
}

void Watch::State::raiseFlaw() {
  if (flawMovesTo) {
    // Past the record whose stamp does not read, at the next due: raised
    // once, and its successor linked to nothing.
    at = *std::exchange(flawMovesTo, std::nullopt);
    atRecord = true;
    known = std::max(known, at);
    last.reset();
    missed.reset();
    probing = false;
    retryAt.reset();
  } else {
    // Asked again no sooner than after a miss, should the caller go on.
    pause();
  }
  std::rethrow_exception(std::exchange(flaw, nullptr));
}

std::optional<std::int64_t> Watch::State::timelineAhead() const {
  if (!timeline) return std::nullopt;
  return timeline->ahead(detail::millisNow(), detail::steadyMillisNow());
}

Watch::Watch(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Watch::Watch(Watch&& other) noexcept = default;
Watch& Watch::operator=(Watch&& other) noexcept = default;
Watch::~Watch() = default;

std::optional<Record> Watch::next(std::stop_token stop) {
  return detail::unlessHookThrew([&] { return state_->next(stop); });
}

std::optional<std::chrono::milliseconds> Watch::timelineAhead() const {
  const std::optional<std::int64_t> ahead = state_->timelineAhead();
  if (!ahead) return std::nullopt;
  return std::chrono::milliseconds(*ahead);
}

Watch Client::watch(std::int64_t after) const {
  return Watch(std::make_unique<Watch::State>(*state_, after));
}

Watch Client::watch() const { return Watch(std::make_unique<Watch::State>(*state_, std::nullopt)); }

}  // namespace Net::Beacon
