/*
 * Turns the public calls of a Client into exchanges over its State, and their outcome into records
 * or public errors. A single query runs through `answer`: the archive first where it may serve,
 * then `ask`, which borrows one channel and passes replies to recordOf, then `vouchedFor`, which
 * checks the record when there is a key. A batch goes through `fetchThrough` instead, and
 * getRecords gathers its failures, flaws and unasked stamps into one exception. The constructors
 * check bases and options before a State is made.
 */
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/client_state.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

BatchError::Failure notAsked(std::size_t index, std::int64_t stoppedAt, bool refused) {
  const std::string at(detail::Decimal(stoppedAt).view());
  return {index,
          FetchError(refused ? "beacon: not asked: the batch stopped after " +
                                   std::to_string(detail::kRefusalsThatStop) +
                                   " replies in a row refused, the last for time stamp " + at
                             : "beacon: not asked: the batch stopped when time stamp " + at +
                                   " failed")};
}

// The bases of a Client, checked, as the URLs of its queries begin, and
// libcurl's list of their schemes.
struct CheckedBases {
  std::vector<std::string> texts;
  const char* protocols;
};

// A template because one constructor brings strings and the other string views; `options` is only
// read here, so the caller can still move it afterwards.
template <class Texts>
CheckedBases checked(const Texts& bases, const ClientOptions& options) {
  if (bases.size() == 0) throw std::invalid_argument("beacon: a Client needs a base");
  if (bases.size() > detail::Bases::kMost) {
    throw std::invalid_argument("beacon: a Client takes at most " +
                                std::to_string(detail::Bases::kMost) + " bases, not " +
                                std::to_string(bases.size()));
  }
  std::vector<std::string> texts;
  texts.reserve(bases.size());
  // Two flags rather than a list, so repeats collapse: two https bases give "https", one of each
  // kind gives "http,https". The results are string literals, so the pointer outlives
  // CheckedBases.
  bool http = false;
  bool https = false;
  for (const auto& base : bases) {
    detail::BaseAddress address = detail::parseBaseAddress(base);
    (std::string_view(address.protocols) == "https" ? https : http) = true;
    texts.push_back(std::move(address.text));
  }
  detail::checkOptions(options);
  // Only the schemes of the bases are spoken.
  return {std::move(texts), http && https ? "http,https" : https ? "https" : "http"};
}

}  // namespace

Client::Client(std::string_view base, ClientOptions options)
    : Client(std::initializer_list<std::string_view>{base}, std::move(options)) {}

Client::Client(std::span<const std::string> bases, ClientOptions options) {
  CheckedBases all = checked(bases, options);
  state_ = std::make_unique<State>(std::move(all.texts), all.protocols, std::move(options));
}

Client::Client(std::initializer_list<std::string_view> bases, ClientOptions options) {
  CheckedBases all = checked(bases, options);
  state_ = std::make_unique<State>(std::move(all.texts), all.protocols, std::move(options));
}

// The moves and the destructor are defaulted here because State is complete here, which deleting
// it requires.
Client::Client(Client&& other) noexcept = default;
Client& Client::operator=(Client&& other) noexcept = default;
Client::~Client() = default;

std::string Client::base() const {
  return state_->bases.text(state_->bases.lastAnswered());
}

std::vector<std::string> Client::bases() const {
  std::vector<std::string> all;
  all.reserve(state_->bases.size());
  for (std::size_t i = 0; i < state_->bases.size(); ++i) all.push_back(state_->bases.text(i));
  return all;
}

// The body decides before the status: a record found in it is returned even with a 500, while a
// 404 or a 204 without one means there is none. Anything else without a record, a 302 or a 503
// say, throws with the status.
std::optional<Record> detail::recordOf(Reply&& reply) {
  std::optional<Record> record = getRecord(reply.body);
  const long status = reply.status;
  if (record || status == 404 || (status >= 200 && status <= 299)) return record;
  throw FetchError("beacon: the service answered with status " + std::to_string(status) +
                       " and no record",
                   FetchError::Kind::status, static_cast<int>(status));
}

void detail::raiseStopped(std::string_view call, std::vector<std::optional<Record>> records,
                          std::optional<std::int64_t> reached, std::vector<Record> chain) {
  throw Net::Beacon::Stopped("beacon: " + std::string(call) + " was stopped", std::move(records), reached,
                std::move(chain));
}

Client::State::Answer Client::State::ask(const std::string& path, const Fit& fit,
                                         const std::stop_token& stop, bool fresh,
                                         const detail::Service* of) {
  // The channel goes back to the pool when `held` leaves scope, after a throw as well.
  const detail::HeldChannels held(pool, 1, stop);
  if (fresh) held[0].renew();
  Answer answer;
  // The callback can run more than once: a misfit has the question asked again, and the later
  // reply overwrites `answer`, so a second misfit is returned with `fits` false rather than
  // thrown.
  detail::fetchOne(held[0], path, of ? *of : service, retry, stop,
                   [&answer, &fit](std::size_t, detail::Reply&& reply, bool) {
                     answer.record = detail::recordOf(std::move(reply));
                     // An absent record counts as fitting, so a false `fits` guarantees a record,
                     // which `answer` relies on when it dereferences one for the error.
                     answer.fits = !answer.record || !fit || fit(*answer.record);
                     if (!answer.record) return detail::Verdict::none;
                     return answer.fits ? detail::Verdict::taken : detail::Verdict::misfit;
                   });
  return answer;
}

std::optional<Record> Client::State::askNewest(const std::stop_token& stop) {
  if (bases.size() == 1) return askLast(stop);
  std::optional<Record> newest;
  std::optional<std::int64_t> newestStamp;
  std::exception_ptr failure;
  const std::string path(detail::kLastPath);
  // The bases paused now are left out, lest one that failed cost its
  // retries, or one held the wait for its pause; with none free, the
  // newest is any base's.
  const auto now = detail::Bases::Clock::now();
  bool anyFree = false;
  for (std::size_t i = 0; i < bases.size(); ++i) anyFree = anyFree || bases.unpaused(i, now);
  if (!anyFree) return askLast(stop);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (!bases.unpaused(i, now)) continue;
    // The mask has only bit i set (4 for i = 2), so this exchange is confined to base i.
    const detail::Service one{bases, report, detail::Bases::Mask{1} << i};
    try {
      std::optional<Record> record = ask(path, {}, stop, false, &one).record;
      if (!record) continue;
      const std::optional<std::int64_t> stamp = detail::stampOf(*record);
      // The first record is kept even if its stamp does not read; after that only a readable stamp
      // replaces it, and only a strictly later one if the kept stamp reads. With 60, 120 and 120
      // the second base's record wins.
      if (!newest || (stamp && (!newestStamp || *stamp > *newestStamp))) {
        newest = std::move(record);
        newestStamp = stamp;
      }
    } catch (const FetchError&) {
      failure = std::current_exception();
    }
  }
  // No record from those that answered, and a failure from another, is
  // that failure: the failing base may well have had one.
  if (!newest && failure) std::rethrow_exception(failure);
  return newest;
}

std::optional<Record> Client::State::answer(std::string_view path, std::int64_t timeStamp,
                                            detail::Question question,
                                            const std::stop_token& stop) {
  // Only `current` is looked up in the archive, by its exact stamp; the other questions go to the
  // service.
  if (archive && question == detail::Question::current) {
    if (std::optional<Record> kept = archived(timeStamp)) {
      // A record at or under the checkpoint skips the check; without a key control falls through
      // to vouchedFor, which passes the record on as it is.
      if (key && trusted(timeStamp)) return kept;
      return vouchedFor(std::move(kept), question, timeStamp);
    }
  }
  Answer got;
  try {
    got = question == detail::Question::last ? Answer{askLast(stop), true}
                                             : ask(path, timeStamp, question, stop);
  } catch (const detail::Stopped&) {
    detail::raiseStopped("the query");
  }
  if (!got.fits) detail::raiseMisfit(*got.record, question, timeStamp, key.has_value());
  // Nothing was asked about a time stamp for the newest: the record's own
  // names it.
  if (question == detail::Question::last) {
    timeStamp = got.record ? detail::stampOr(*got.record, 0) : 0;
  }
  // Checking comes before storing: vouchedFor throws on a flaw, so with a key no record that
  // failed the check reaches the archive here.
  std::optional<Record> sound = vouchedFor(std::move(got.record), question, timeStamp);
  if (archive && question == detail::Question::current && sound) {
    store(std::span<const Record>(&*sound, 1));
  }
  return sound;
}

std::optional<Record> Client::State::vouchedFor(std::optional<Record> record,
                                                detail::Question question,
                                                std::int64_t timeStamp) const {
  if (!record || !key) return record;
  const Flaw flaw = detail::judge(*record, *key, question, timeStamp);
  if (flaw != Flaw::none) detail::raise(flaw, timeStamp, "the record asked for at");
  return record;
}

std::optional<Record> Client::getLastRecord(std::stop_token stop) const {
  // unlessHookThrew gives the caller the hook's own exception, here and in the queries below. The
  // 0 is a placeholder: `answer` puts the record's own stamp in its place before checking.
  return detail::unlessHookThrew(
      [&] { return state_->answer(detail::kLastPath, 0, detail::Question::last, stop); });
}

std::optional<Record> Client::getCurrentRecord(std::int64_t timeStamp,
                                               std::stop_token stop) const {
  return detail::unlessHookThrew([&] {
    return state_->answer(detail::kCurrentPath, timeStamp, detail::Question::current, stop);
  });
}

std::optional<Record> Client::getPreviousRecord(std::int64_t timeStamp,
                                                std::stop_token stop) const {
  return detail::unlessHookThrew([&] {
    return state_->answer(detail::kPreviousPath, timeStamp, detail::Question::previous, stop);
  });
}

std::optional<Record> Client::getNextRecord(std::int64_t timeStamp,
                                            std::stop_token stop) const {
  return detail::unlessHookThrew([&] {
    return state_->answer(detail::kNextPath, timeStamp, detail::Question::next, stop);
  });
}

std::optional<Record> Client::getStartChainRecord(std::int64_t timeStamp,
                                                  std::stop_token stop) const {
  return detail::unlessHookThrew([&] {
    return state_->answer(detail::kStartChainPath, timeStamp, detail::Question::startChain,
                          stop);
  });
}

std::vector<std::optional<Record>> Client::getRecords(std::span<const std::int64_t> timeStamps,
                                                      std::stop_token stop) const {
  detail::FetchedRecords fetched =
      detail::unlessHookThrew([&] { return state_->fetchThrough(timeStamps, true, stop); });
  if (fetched.stopped) {
    // Only what checked out.
    for (std::size_t i = 0; i < fetched.flaws.size(); ++i) {
      if (fetched.flaws[i] != Flaw::none) fetched.records[i].reset();
    }
    detail::raiseStopped("getRecords", std::move(fetched.records));
  }
  std::vector<BatchError::Failure> failed;
  failed.reserve(fetched.failed.size());
  for (detail::Failure& f : fetched.failed) failed.push_back({f.index, std::move(f.error)});
  // The error names the first failure in the order asked of those asked.
  const std::size_t firstAsked = failed.empty() ? timeStamps.size() : failed.front().index;
  if (!fetched.unasked.empty()) {
    // The batch stopped at the first failure whose kind stops it, or after
    // refusals.
    const auto stopper = std::find_if(failed.begin(), failed.end(), [](const auto& f) {
      return detail::stopsBatches(f.error.kind());
    });
    // Refusals are recognised by elimination: no failure is of a kind that stops batches, and the
    // last one in the order asked is of kind `status`.
    const bool refused = stopper == failed.end() && !failed.empty() &&
                         failed.back().error.kind() == FetchError::Kind::status;
    // Worked out before the loop below grows `failed`, which may invalidate `stopper`.
    const std::int64_t stoppedAt =
        failed.empty() ? 0
                       : timeStamps[stopper != failed.end() ? stopper->index
                                    : refused              ? failed.back().index
                                                           : failed.front().index];
    for (const std::size_t i : fetched.unasked) failed.push_back(notAsked(i, stoppedAt, refused));
    // The unasked entries were appended after the failures; sorting puts both in the order asked.
    // If index 3 failed and 1 was not asked, the list runs 1, 3, and the error still names 3.
    std::sort(failed.begin(), failed.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
  }
  // A record that does not check out outweighs an exchange that failed;
  // the records that did check out are kept either way.
  std::vector<BatchFlaw> flawed;
  for (std::size_t i = 0; i < fetched.flaws.size(); ++i) {
    if (fetched.flaws[i] != Flaw::none) flawed.push_back({i, fetched.flaws[i]});
  }
  if (!flawed.empty()) {
    // The record at this index can be dereferenced below: an absent one has the verdict `none` and
    // so is not in `flawed`.
    const std::size_t i = flawed.front().index;
    const Flaw flaw = flawed.front().flaw;
    const std::int64_t stamp = detail::stampOr(*fetched.records[i], timeStamps[i]);
    // A record that is not the one asked for is named by the stamp asked.
    const std::string text =
        detail::flawText(flaw, flaw == Flaw::notAsked ? timeStamps[i] : stamp,
                         "the record asked for at", &*fetched.records[i]);
    // Emptied only now, since `stamp` and `text` above read the first flawed record.
    for (const BatchFlaw& f : flawed) fetched.records[f.index].reset();
    throw BatchCheckError(flaw, stamp, text, std::move(fetched.records), std::move(flawed),
                          std::move(failed));
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole vector
  // would be copied.
  if (failed.empty()) return std::move(fetched.records);
  const auto found = std::find_if(failed.begin(), failed.end(),
                                  [firstAsked](const auto& f) { return f.index == firstAsked; });
  // The fallback covers a batch in which nothing failed yet some stamps went unasked.
  const BatchError::Failure& first = found != failed.end() ? *found : failed.front();
  const std::int64_t firstStamp = timeStamps[first.index];
  // A copy, because `first` refers into `failed`, which the throw below moves from.
  const FetchError firstError = first.error;
  throw BatchError("beacon: time stamp " + std::string(detail::Decimal(firstStamp).view()) +
                       ": " + firstError.what(),
                   firstError.kind(), std::move(fetched.records), std::move(failed));
}

}  // namespace Net::Beacon
