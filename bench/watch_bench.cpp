// A Watch of a live stand-in, a record a second, over 60 records from the
// newest on: the requests the stand-in received for each record given, with
// nothing going wrong. The goal, about one a record (at most 1.2), is what
// timing the polls by the records' frequency is for: a watch that asked
// early, or twice where once does, would show here. One run of a minute.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "stand_ins.hpp"

namespace {

constexpr std::size_t kRecords = 60;

void watchOfALiveChain(benchmark::State& state) {
  // The proxy settings the other rows share, which send a Client of
  // 127.0.0.1 straight to it; clearing them would strand those rows.
  beacon_bench::fastStandIn();
  beacon_test::StandIn server(
      beacon_test::StandInOptions{.chainLength = 3, .frequency = 1, .live = true});
  const Net::Beacon::Client client(server.baseUrl());
  for (auto _ : state) {
    const std::size_t before = server.requestsReceived();
    Net::Beacon::Watch watch = client.watch();
    std::size_t given = 0;
    while (given < kRecords && watch.next()) ++given;
    const std::size_t requests = server.requestsReceived() - before;
    state.counters["records"] = static_cast<double>(given);
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["requests_per_record"] =
        static_cast<double>(requests) / static_cast<double>(given);
  }
}

}  // namespace

BENCHMARK(watchOfALiveChain)->Name("watch/live_60")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
