// The JSON form: time per output byte and allocations per call; beside it
// the floor of making a string of that length. The text form of the same
// record (text/show) is the other baseline.
#include <benchmark/benchmark.h>

#include <string>

#include "alloc_counter.hpp"
#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"

namespace {

const Net::Beacon::Record& decoded() {
  static const Net::Beacon::Record record =
      *Net::Beacon::getRecord(beacon_bench::serviceDocument());
  return record;
}

template <class Render>
void measure(benchmark::State& state, Render render) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = render();
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Counted apart from the timed calls, which counting would slow.
  constexpr int kCounted = 16;
  const beacon_bench::Counting counting;
  const auto before = beacon_bench::heapCount().allocations;
  for (int i = 0; i < kCounted; ++i) benchmark::DoNotOptimize(render().data());
  const auto allocations = beacon_bench::heapCount().allocations - before;
  state.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(allocations) / kCounted);
}

void toJson(benchmark::State& state) {
  const auto& record = decoded();
  measure(state, [&] { return Net::Beacon::toJson(record); });
}

// The floor of any toJson: a string of the same length made by one memcpy
// from the JSON at hand (an allocation and the copy, nothing else).
void jsonFloor(benchmark::State& state) {
  const std::string json = Net::Beacon::toJson(decoded());
  measure(state, [&] { return std::string(json.data(), json.size()); });
}

}  // namespace

BENCHMARK(toJson)->Name("json/to_json")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
BENCHMARK(jsonFloor)->Name("json/floor")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
