// A Watch of a live stand-in, a record a second, over the 60 records that
// appear after its first call, for a service that publishes each record at
// its stamp and for one that takes 0.2 s (the argument, in milliseconds):
// the requests the stand-in received for each record given, and how long
// after its publication each record came out of `next()` (the median and
// the 95th percentile, in seconds). The goals, at most 1.2 requests a
// record and a median of at most 0.3 s, are what asking when the service
// publishes is for: a watch that asked early, or twice where once does,
// would show in the first, one that asked late in the second. One run of
// a minute each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "stand_ins.hpp"

namespace {

constexpr std::size_t kRecords = 60;

std::int64_t millisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The `share` quantile of `values`, which it sorts.
double quantile(std::vector<double>& values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void watchOfALiveChain(benchmark::State& state) {
  // The proxy settings the other rows share, which send a Client of
  // 127.0.0.1 straight to it; clearing them would strand those rows.
  beacon_bench::fastStandIn();
  const std::chrono::milliseconds delay(state.range(0));
  beacon_test::StandIn server(beacon_test::StandInOptions{
      .chainLength = 3, .frequency = 1, .live = true, .publicationDelay = delay});
  const Net::Beacon::Client client(server.baseUrl());
  for (auto _ : state) {
    const std::size_t before = server.requestsReceived();
    Net::Beacon::Watch watch = client.watch();
    std::vector<double> late;  // seconds from publication to `next()` returning
    while (late.size() < kRecords) {
      const std::optional<Net::Beacon::Record> record = watch.next();
      if (!record) break;
      // The stand-in publishes on the same clock, `delay` after the stamp.
      const std::int64_t published = record->timeStamp() * 1000 + delay.count();
      late.push_back(static_cast<double>(millisNow() - published) / 1000);
    }
    const std::size_t requests = server.requestsReceived() - before;
    state.counters["records"] = static_cast<double>(late.size());
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["requests_per_record"] =
        static_cast<double>(requests) / static_cast<double>(late.size());
    state.counters["median_delay_s"] = quantile(late, 0.5);
    state.counters["delay_95_s"] = quantile(late, 0.95);
  }
}

}  // namespace

BENCHMARK(watchOfALiveChain)->Name("watch/live_60")->Arg(200)->Arg(0)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
