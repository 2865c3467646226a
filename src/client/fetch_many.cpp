// Many records at once over the channels of a Client: the batch of
// getRecords, and the windows of getChain's predictions.
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "client/client_state.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::size_t Client::State::loopsFor(std::size_t size, std::size_t channels) const {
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

detail::FetchedRecords Client::State::fetchMany(std::span<const std::int64_t> timeStamps,
                                                bool judge, std::stop_token stop) {
  detail::FetchedRecords out;
  out.records.resize(timeStamps.size());
  const PublicKey* const judgeBy = judge && key ? &*key : nullptr;
  if (judgeBy) out.flaws.resize(timeStamps.size(), Flaw::none);
  if (timeStamps.empty()) return out;
  std::vector<std::string> paths;
  paths.reserve(timeStamps.size());
  for (const std::int64_t ts : timeStamps) {
    paths.push_back(detail::pathOf(detail::kCurrentPath, ts));
  }
  // As many channels as the batch can use and the cap allows now; at least
  // one, waited for if need be.
  std::optional<detail::HeldChannels> holding;
  try {
    holding.emplace(pool, std::min(maxConnections, paths.size()), stop);
  } catch (const detail::Stopped&) {
    out.stopped = true;
    return out;
  }
  const detail::HeldChannels& held = *holding;
  const std::size_t loops = loopsFor(paths.size(), held.size());
  // Each loop has its share of the channels, and takes the next time stamp
  // whenever one of them is free.
  std::vector<std::vector<detail::Channel*>> shares(loops);
  for (std::size_t i = 0; i < held.size(); ++i) shares[i % loops].push_back(&held[i]);
  detail::Batch batch{paths, stop};
  std::vector<std::vector<detail::Failure>> failures(loops);
  std::vector<std::exception_ptr> errors(loops);
  std::vector<char> stopped(loops, 0);
  const auto runShare = [&](std::size_t k) noexcept {
    // Checked as they arrive, on the loops' threads, rather than all after.
    const auto keep = [&out, judgeBy, timeStamps](std::size_t i, detail::Reply&& reply,
                                                  bool lastTry) {
      std::optional<Record>& record = out.records[i];
      // Empty until this answer is taken: a first answer that did not fit
      // stays nowhere, whatever becomes of the second.
      record.reset();
      std::optional<Record> got = detail::recordOf(std::move(reply));
      if (!got) return detail::Verdict::none;
      if (!detail::fits(*got, detail::Question::current, timeStamps[i]) && !lastTry) {
        return detail::Verdict::misfit;
      }
      record = std::move(got);
      if (!detail::fits(*record, detail::Question::current, timeStamps[i])) {
        if (!judgeBy) {
          // Unchecked, it is that exchange's failure.
          const Record came = std::move(*record);
          record.reset();
          detail::raiseMisfit(came, detail::Question::current, timeStamps[i], false);
        }
      }
      if (judgeBy) {
        out.flaws[i] = detail::judge(*record, *judgeBy, detail::Question::current, timeStamps[i]);
      }
      return detail::Verdict::taken;
    };
    try {
      failures[k] = detail::runBatch(shares[k], batch, service, retry, keep);
    } catch (const detail::Stopped&) {
      stopped[k] = true;
      batch.stop();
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
  out.stopped = std::find(stopped.begin(), stopped.end(), 1) != stopped.end();
  for (auto& share : failures) {
    for (detail::Failure& f : share) out.failed.push_back(std::move(f));
  }
  std::sort(out.failed.begin(), out.failed.end(),
            [](const auto& a, const auto& b) { return a.index < b.index; });
  for (std::size_t i = batch.taken(); i < timeStamps.size(); ++i) out.unasked.push_back(i);
  return out;
}

}  // namespace Net::Beacon
