#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/client_state.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon {

namespace {

BatchError::Failure notAsked(std::size_t index, std::int64_t stoppedAt) {
  return {index, FetchError("beacon: not asked: the batch stopped when time stamp " +
                            std::string(detail::Decimal(stoppedAt).view()) + " failed")};
}

}  // namespace

Client::Client(std::string_view base, ClientOptions options) {
  detail::BaseAddress address = detail::parseBaseAddress(base);
  detail::checkOptions(options);
  state_ = std::make_unique<State>(std::move(address), std::move(options));
}

Client::Client(Client&& other) noexcept = default;
Client& Client::operator=(Client&& other) noexcept = default;
Client::~Client() = default;

const std::string& Client::base() const noexcept { return state_->base; }

std::optional<Record> Client::getLastRecord() const {
  return state_->query(detail::kLastPath);
}

std::optional<Record> Client::getCurrentRecord(std::int64_t timeStamp) const {
  return state_->query(detail::kCurrentPath, timeStamp);
}

std::optional<Record> Client::getPreviousRecord(std::int64_t timeStamp) const {
  return state_->query(detail::kPreviousPath, timeStamp);
}

std::optional<Record> Client::getNextRecord(std::int64_t timeStamp) const {
  return state_->query(detail::kNextPath, timeStamp);
}

std::optional<Record> Client::getStartChainRecord(std::int64_t timeStamp) const {
  return state_->query(detail::kStartChainPath, timeStamp);
}

std::vector<std::optional<Record>> Client::getRecords(
    std::span<const std::int64_t> timeStamps) const {
  detail::FetchedRecords fetched = state_->fetchMany(timeStamps);
  if (fetched.failed.empty()) return std::move(fetched.records);
  std::vector<BatchError::Failure> failed;
  failed.reserve(fetched.failed.size());
  for (detail::Failure& f : fetched.failed) failed.push_back({f.index, std::move(f.error)});
  // The first failure in the order asked is one that was asked; the batch
  // stopped at the first whose kind stops it.
  const std::int64_t firstStamp = timeStamps[failed.front().index];
  const FetchError firstError = failed.front().error;
  if (fetched.taken < timeStamps.size()) {
    const auto stopper = std::find_if(failed.begin(), failed.end(), [](const auto& f) {
      return detail::stopsBatches(f.error.kind());
    });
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
