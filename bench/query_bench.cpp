// A query against the local stand-in, against a raw libcurl GET of the same
// URL with a fresh handle, and queries from several threads at once.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "beacon/beacon.hpp"
#include "raw_curl.hpp"
#include "stand_ins.hpp"

namespace {

beacon_test::StandIn& standIn() { return beacon_bench::fastStandIn(); }

void query(benchmark::State& state) {
  const std::int64_t ts = standIn().timeStamp(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Net::Beacon::getCurrentRecord(ts));
  }
  state.SetItemsProcessed(state.iterations());
}

void rawCurl(benchmark::State& state) {
  const std::string url = "http://" BEACON_BENCH_HOST "/rest/record/" +
                          std::to_string(standIn().timeStamp(3));
  for (auto _ : state) {
    std::string body;
    CURL* h = beacon_bench::rawHandle(url, &body);
    curl_easy_perform(h);
    curl_easy_cleanup(h);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Loopback exchanges vary with the scheduling of the stand-in's threads, so
// each repetition averages over more of them.
BENCHMARK(rawCurl)->Name("query/raw_curl")->UseRealTime()->MinTime(1.0);
BENCHMARK(query)->Name("query/library")->UseRealTime()->MinTime(1.0);
BENCHMARK(query)->Name("query/threads")->Threads(1)->Threads(4)->Threads(16)
    ->UseRealTime();
