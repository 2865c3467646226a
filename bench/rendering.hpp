// Measures a rendering of records (the text form, the JSON form, their
// floors): time per output byte, and allocations per call counted apart.
#ifndef BEACON_BENCH_RENDERING_HPP
#define BEACON_BENCH_RENDERING_HPP

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "alloc_counter.hpp"

namespace beacon_bench {

// `render()` returns the rendering, a string of some kind with `size()`
// and `data()`.
template <class Render>
void measureRendering(benchmark::State& state, Render render) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto rendered = render();
    bytes += rendered.size();
    benchmark::DoNotOptimize(rendered.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Counted apart from the timed calls, which counting would slow.
  constexpr int kCounted = 16;
  const Counting counting;
  const auto before = heapCount().allocations;
  for (int i = 0; i < kCounted; ++i) benchmark::DoNotOptimize(render().data());
  const auto allocations = heapCount().allocations - before;
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations) / kCounted);
}

}  // namespace beacon_bench

#endif  // BEACON_BENCH_RENDERING_HPP
