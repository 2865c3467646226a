// The text form: time per output byte and allocations per call.
#include <benchmark/benchmark.h>

#include <vector>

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
    const Net::Beacon::Text text = render();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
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

void show(benchmark::State& state) {
  const auto& record = decoded();
  measure(state, [&] { return Net::Beacon::show(record); });
}

void showList(benchmark::State& state) {
  const std::vector<Net::Beacon::Record> records(100, decoded());
  measure(state, [&] { return Net::Beacon::showList(records, U""); });
}

}  // namespace

BENCHMARK(show)->Name("text/show")->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK(showList)->Name("text/show_list_100")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
