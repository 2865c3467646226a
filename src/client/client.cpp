#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/base_address.hpp"
#include "client/http/exchange.hpp"
#include "client/http/lane.hpp"
#include "client/paths.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon {

struct Client::State {
  std::string base;
  detail::Transport transport;
  int maxConnections;
  int threads;  // as asked: 0 for the library's choice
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
        lane_ = std::make_unique<detail::Lane>(state.transport);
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

  // How many loops, each on its own thread, run a batch of `size`
  // exchanges: one for every 4 connections unless asked otherwise, never
  // more than there are connections, and none for under 16 exchanges.
  std::size_t loopsFor(std::size_t size) const {
    constexpr std::size_t kConnectionsPerLoop = 4;
    constexpr std::size_t kExchangesPerLoop = 16;
    const auto connections = static_cast<std::size_t>(maxConnections);
    std::size_t loops = static_cast<std::size_t>(threads);
    if (loops == 0) {
      const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
      loops = std::min(hardware, (connections + kConnectionsPerLoop - 1) /
                                     kConnectionsPerLoop);
    }
    loops = std::min({loops, connections, size / kExchangesPerLoop});
    return std::max<std::size_t>(1, loops);
  }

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
  if (options.threads < 0) {
    throw std::invalid_argument("beacon: threads must be at least 0, not " +
                                std::to_string(options.threads));
  }
  state_ = std::make_unique<State>();
  state_->base = std::move(address.text);
  state_->transport.protocols = address.protocols;
  state_->transport.caFile = std::move(options.caFile);
  state_->maxConnections = options.maxConnections;
  state_->threads = options.threads;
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
  const std::size_t loops = state_->loopsFor(urls.size());
  // Each loop runs on a lane of its own, with its share of the connections,
  // and takes the next time stamp whenever it has room.
  std::vector<std::unique_ptr<State::Borrowed>> lanes;
  for (std::size_t k = 0; k < loops; ++k) {
    lanes.push_back(std::make_unique<State::Borrowed>(*state_));
  }
  detail::Lane::Batch batch{urls};
  std::vector<std::vector<detail::Lane::Failure>> failures(loops);
  std::vector<std::exception_ptr> errors(loops);
  const auto runShare = [&](std::size_t k) noexcept {
    const auto connections = static_cast<std::size_t>(state_->maxConnections);
    const int width = static_cast<int>(connections / loops +
                                       (k < connections % loops ? 1 : 0));
    const auto keep = [&records](std::size_t i, Bytes&& body) {
      records[i] = getRecord(body);
    };
    try {
      failures[k] = (*lanes[k])->run(batch, width, keep);
    } catch (...) {
      errors[k] = std::current_exception();
      // The call fails: the other loops take no more time stamps.
      batch.next.store(urls.size(), std::memory_order_relaxed);
    }
  };
  {
    std::vector<std::jthread> helpers;  // joined on leaving this block
    helpers.reserve(loops - 1);
    std::size_t started = 1;
    try {
      for (; started < loops; ++started) helpers.emplace_back(runShare, started);
    } catch (const std::system_error&) {
      // No thread to be had: this one runs the shares left after its own.
    }
    runShare(0);
    for (std::size_t k = started; k < loops; ++k) runShare(k);
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  // Each loop's failures are in the order asked: the first is among their
  // first ones.
  const detail::Lane::Failure* first = nullptr;
  for (const auto& share : failures) {
    if (!share.empty() && (!first || share.front().first < first->first)) {
      first = &share.front();
    }
  }
  if (first) {
    throw FetchError("beacon: time stamp " +
                     std::string(detail::Decimal(timeStamps[first->first]).view()) +
                     ": " + first->second);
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
