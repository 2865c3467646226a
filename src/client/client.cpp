#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "beacon/client.hpp"
#include "client/base_address.hpp"
#include "client/channel_pool.hpp"
#include "client/http/exchange.hpp"
#include "client/http/loop.hpp"
#include "client/options.hpp"
#include "client/paths.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon {

struct Client::State {
  State(detail::BaseAddress address, ClientOptions&& options)
      : base(std::move(address.text)),
        transport(detail::transportOf(address, options)),
        maxConnections(static_cast<std::size_t>(options.maxConnections)),
        threads(static_cast<std::size_t>(options.threads)),
        retry{options.retries, options.retryPause},
        pool(transport, maxConnections) {}

  std::string base;
  detail::Transport transport;
  std::size_t maxConnections;
  std::size_t threads;  // as asked: 0 for the library's choice
  detail::RetryPolicy retry;
  detail::ChannelPool pool;

  // How many loops, each on its own thread, run a batch of `size`
  // exchanges over `channels`: one for every 4 channels unless asked
  // otherwise, never more than there are channels, and none for under 16
  // exchanges.
  std::size_t loopsFor(std::size_t size, std::size_t channels) const {
    constexpr std::size_t kChannelsPerLoop = 4;
    constexpr std::size_t kExchangesPerLoop = 16;
    std::size_t loops = threads;
    if (loops == 0) {
      const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
      loops = std::min(hardware, (channels + kChannelsPerLoop - 1) / kChannelsPerLoop);
    }
    loops = std::min({loops, channels, size / kExchangesPerLoop});
    return std::max<std::size_t>(1, loops);
  }

  std::optional<Record> query(std::string_view path) {
    detail::HeldChannels held(pool, 1);
    return getRecord(detail::fetchOne(held[0], base + std::string(path), retry));
  }
  std::optional<Record> query(std::string_view path, std::int64_t timeStamp) {
    detail::HeldChannels held(pool, 1);
    return query(held[0], path, timeStamp);
  }
  // One query on a channel the caller holds.
  std::optional<Record> query(detail::Channel& channel, std::string_view path,
                              std::int64_t timeStamp) const {
    return getRecord(detail::fetchOne(channel, detail::urlOf(base, path, timeStamp), retry));
  }
};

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
  std::vector<std::optional<Record>> records(timeStamps.size());
  if (timeStamps.empty()) return records;
  std::vector<std::string> urls;
  urls.reserve(timeStamps.size());
  for (const std::int64_t ts : timeStamps) {
    urls.push_back(detail::urlOf(state_->base, detail::kCurrentPath, ts));
  }
  // As many channels as the batch can use and the cap allows now; at least
  // one, waited for if need be.
  const detail::HeldChannels held(state_->pool,
                                  std::min(state_->maxConnections, urls.size()));
  const std::size_t loops = state_->loopsFor(urls.size(), held.size());
  // Each loop has its share of the channels, and takes the next time stamp
  // whenever one of them is free.
  std::vector<std::vector<detail::Channel*>> shares(loops);
  for (std::size_t i = 0; i < held.size(); ++i) shares[i % loops].push_back(&held[i]);
  detail::Batch batch{urls};
  std::vector<std::vector<detail::Failure>> failures(loops);
  std::vector<std::exception_ptr> errors(loops);
  const auto runShare = [&](std::size_t k) noexcept {
    const auto keep = [&records](std::size_t i, Bytes&& body) {
      records[i] = getRecord(body);
    };
    try {
      failures[k] = detail::runBatch(shares[k], batch, state_->retry, keep);
    } catch (...) {
      errors[k] = std::current_exception();
      // The call fails: the other loops take no more time stamps.
      batch.stop();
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
  std::vector<BatchError::Failure> failed;
  for (auto& share : failures) {
    for (detail::Failure& f : share) failed.push_back({f.index, std::move(f.error)});
  }
  if (failed.empty()) return records;
  std::sort(failed.begin(), failed.end(),
            [](const auto& a, const auto& b) { return a.index < b.index; });
  // The first failure in the order asked is one that was asked; the batch
  // stopped at the first whose kind stops it.
  const std::int64_t firstStamp = timeStamps[failed.front().index];
  const FetchError firstError = failed.front().error;
  if (batch.taken() < timeStamps.size()) {
    const auto stopper = std::find_if(failed.begin(), failed.end(), [](const auto& f) {
      return detail::stopsBatches(f.error.kind());
    });
    const std::int64_t stoppedAt =
        timeStamps[stopper != failed.end() ? stopper->index : failed.front().index];
    for (std::size_t i = batch.taken(); i < timeStamps.size(); ++i) {
      failed.push_back(notAsked(i, stoppedAt));
    }
  }
  throw BatchError("beacon: time stamp " + std::string(detail::Decimal(firstStamp).view()) +
                       ": " + firstError.what(),
                   firstError.kind(), std::move(records), std::move(failed));
}

std::vector<Record> Client::getChain(std::int64_t from, std::int64_t to) const {
  std::vector<Record> chain;
  if (to < from) return chain;
  detail::HeldChannels held(state_->pool, 1);
  const auto ask = [&](std::string_view path, std::int64_t timeStamp) {
    return state_->query(held[0], path, timeStamp);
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
