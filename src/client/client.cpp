/*
 * Carries out the Client's public queries on top of its State. A single query sends one request
 * and passes the answer through vouchedFor, which checks it only when there is a key. getRecords
 * fetches a whole batch, then settles on one outcome: a CheckError for a flawed record, otherwise
 * the records, or a BatchError that holds both the records and the failures.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/client_state.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon {

namespace {

// Gives a stamp that was never sent a failure of its own, so that the batch's error accounts for
// it too.
BatchError::Failure notAsked(std::size_t index, std::int64_t stoppedAt) {
  return {index, FetchError("beacon: not asked: the batch stopped when time stamp " +
                            std::string(detail::Decimal(stoppedAt).view()) + " failed")};
}

}  // namespace

Client::Client(std::string_view base, ClientOptions options) {
  // Address and options are both checked before they are moved into State, so bad arguments throw
  // before any State exists.
  detail::BaseAddress address = detail::parseBaseAddress(base);
  detail::checkOptions(options);
  state_ = std::make_unique<State>(std::move(address), std::move(options));
}

// Defaulted here, where State is a complete type, because destroying what state_ owns needs its
// definition.
Client::Client(Client&& other) noexcept = default;
Client& Client::operator=(Client&& other) noexcept = default;
Client::~Client() = default;

const std::string& Client::base() const noexcept { return state_->base; }

std::optional<Record> Client::State::vouchedFor(std::optional<Record> record,
                                                detail::Question question,
                                                std::int64_t timeStamp) const {
  // An absent record is passed on as absent even with a key: having no answer is not a flaw here.
  if (!record || !key) return record;
  const Flaw flaw = detail::judge(*record, *key, question, timeStamp);
  if (flaw != Flaw::none) detail::raise(flaw, timeStamp, "the record asked for at");
  return record;
}

std::optional<Record> Client::getLastRecord() const {
  std::optional<Record> record = state_->query(detail::kLastPath);
  // Nothing was asked about a time stamp: the record's own names it.
  const std::int64_t stamp = record ? detail::stampOr(*record, 0) : 0;
  return state_->vouchedFor(std::move(record), detail::Question::last, stamp);
}

std::optional<Record> Client::getCurrentRecord(std::int64_t timeStamp) const {
  return state_->vouchedFor(state_->query(detail::kCurrentPath, timeStamp),
                            detail::Question::current, timeStamp);
}

std::optional<Record> Client::getPreviousRecord(std::int64_t timeStamp) const {
  return state_->vouchedFor(state_->query(detail::kPreviousPath, timeStamp),
                            detail::Question::previous, timeStamp);
}

std::optional<Record> Client::getNextRecord(std::int64_t timeStamp) const {
  return state_->vouchedFor(state_->query(detail::kNextPath, timeStamp),
                            detail::Question::next, timeStamp);
}

std::optional<Record> Client::getStartChainRecord(std::int64_t timeStamp) const {
  return state_->vouchedFor(state_->query(detail::kStartChainPath, timeStamp),
                            detail::Question::startChain, timeStamp);
}

std::vector<std::optional<Record>> Client::getRecords(
    std::span<const std::int64_t> timeStamps) const {
  detail::FetchedRecords fetched = state_->fetchMany(timeStamps, true);
  // A record that does not check out outweighs an exchange that failed.
  for (std::size_t i = 0; i < fetched.flaws.size(); ++i) {
    // Without a key there are no verdicts and the loop does nothing. A flaw implies that the
    // record is present, so it can be dereferenced.
    if (fetched.flaws[i] != Flaw::none) {
      detail::raise(fetched.flaws[i], detail::stampOr(*fetched.records[i], timeStamps[i]),
                    "the record asked for at");
    }
  }
  // The move is written out because returning a member of a local would otherwise copy it.
  if (fetched.failed.empty()) return std::move(fetched.records);
  std::vector<BatchError::Failure> failed;
  failed.reserve(fetched.failed.size());
  for (detail::Failure& f : fetched.failed) failed.push_back({f.index, std::move(f.error)});
  // The first failure in the order asked is one that was asked; the batch
  // stopped at the first whose kind stops it.
  const std::int64_t firstStamp = timeStamps[failed.front().index];
  // A copy, because failed is moved away in the same call that reads this error's text and kind.
  const FetchError firstError = failed.front().error;
  // With five stamps, three taken and a failure at index 1, the failures become 1, 3 and 4, still
  // in ascending order.
  if (fetched.taken < timeStamps.size()) {
    const auto stopper = std::find_if(failed.begin(), failed.end(), [](const auto& f) {
      return detail::stopsBatches(f.error.kind());
    });
    // Should no failure be of a kind that stops batches, the first one is named instead.
    const std::int64_t stoppedAt =
        timeStamps[stopper != failed.end() ? stopper->index : failed.front().index];
    for (std::size_t i = fetched.taken; i < timeStamps.size(); ++i) {
      failed.push_back(notAsked(i, stoppedAt));
    }
  }
  throw BatchError("beacon: time stamp " + std::string(detail::Decimal(firstStamp).view()) +
                       ": " + firstError.what(),
                   firstError.kind(), std::move(fetched.records), std::move(failed));
}

}  // namespace Net::Beacon
