#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "beacon/beacon.hpp"
#include "client/base_address.hpp"
#include "client/exchange.hpp"
#include "client/lane.hpp"
#include "client/paths.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon {

struct Client::State {
  std::string base;
  detail::Transport transport;
  int maxConnections;
  std::mutex mutex;
  std::vector<std::unique_ptr<detail::Lane>> idle;  // lanes no call holds

  // A lane for one call: an idle one, or a new one; back to the pool after.
  class Borrowed {
   public:
    explicit Borrowed(State& state) : state_(state) {
      {
        std::lock_guard lock(state.mutex);
        if (!state.idle.empty()) {
          lane_ = std::move(state.idle.back());
          state.idle.pop_back();
        }
      }
      if (!lane_) {
        lane_ = std::make_unique<detail::Lane>(state.transport,
                                               state.maxConnections);
      }
    }
    ~Borrowed() {
      std::lock_guard lock(state_.mutex);
      try {
        state_.idle.push_back(std::move(lane_));
      } catch (const std::bad_alloc&) {
        // The lane closes with its connections; the next call makes another.
      }
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    detail::Lane* operator->() const { return lane_.get(); }
    detail::Lane& operator*() const { return *lane_; }

   private:
    State& state_;
    std::unique_ptr<detail::Lane> lane_;
  };

  std::optional<Record> query(std::string_view path) {
    Borrowed lane(*this);
    return getRecord(lane->fetch(base + std::string(path)));
  }
  std::optional<Record> query(std::string_view path, std::int64_t timeStamp) {
    return query(*Borrowed(*this), path, timeStamp);
  }
  // One query on a lane the caller holds.
  std::optional<Record> query(detail::Lane& lane, std::string_view path,
                              std::int64_t timeStamp) const {
    return getRecord(lane.fetch(detail::urlOf(base, path, timeStamp)));
  }
};

Client::Client(std::string_view base, ClientOptions options) {
  detail::BaseAddress address = detail::parseBaseAddress(base);
  if (options.maxConnections < 1) {
    throw std::invalid_argument("beacon: maxConnections must be at least 1, not " +
                                std::to_string(options.maxConnections));
  }
  state_ = std::make_unique<State>();
  state_->base = std::move(address.text);
  state_->transport.protocols = address.protocols;
  state_->transport.caFile = std::move(options.caFile);
  state_->maxConnections = options.maxConnections;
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
  std::vector<std::string> urls;
  urls.reserve(timeStamps.size());
  for (const std::int64_t ts : timeStamps) {
    urls.push_back(detail::urlOf(state_->base, detail::kCurrentPath, ts));
  }
  std::vector<std::optional<Record>> records(timeStamps.size());
  State::Borrowed lane(*state_);
  const auto failures = lane->run(urls, [&records](std::size_t i, Bytes&& body) {
    records[i] = getRecord(body);
  });
  if (!failures.empty()) {
    const auto& [index, description] = failures.front();
    throw FetchError("beacon: time stamp " +
                     std::string(detail::Decimal(timeStamps[index]).view()) +
                     ": " + description);
  }
  return records;
}

std::vector<Record> Client::getChain(std::int64_t from, std::int64_t to) const {
  std::vector<Record> chain;
  if (to < from) return chain;
  State::Borrowed lane(*state_);
  const auto ask = [&](std::string_view path, std::int64_t timeStamp) {
    return state_->query(*lane, path, timeStamp);
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The first record at or after `from` is the next one after `from - 1`,
  // which does not exist for the smallest `from`.
  std::optional<Record> record = from == kMin ? ask(detail::kCurrentPath, from)
                                              : ask(detail::kNextPath, from - 1);
  if (!record && from == kMin) record = ask(detail::kNextPath, from);
  std::optional<std::int64_t> previous;
  while (record) {
    std::int64_t ts = 0;
    try {
      ts = record->timeStamp();
    } catch (const ReadError&) {
      chain.push_back(std::move(*record));  // nothing to walk on from
      break;
    }
    const bool forward = previous ? ts > *previous : ts >= from;
    if (forward && ts > to) break;
    chain.push_back(std::move(*record));
    if (!forward || ts == to || ts == kMax) break;
    previous = ts;
    record = ask(detail::kNextPath, ts);
  }
  return chain;
}

}  // namespace Net::Beacon
