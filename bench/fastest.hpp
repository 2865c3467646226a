// The "min" statistic of repeated single-threaded benchmarks.
#ifndef BEACON_BENCH_FASTEST_HPP
#define BEACON_BENCH_FASTEST_HPP

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace beacon_bench {

// The fastest repetition. Other load on the machine only ever slows a run
// down, and here it swings a run's speed by half from one second to the
// next, so the fastest of several repetitions is the steadiest figure of a
// CPU-bound benchmark.
inline double fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Many short repetitions, compared by the fastest: the more of them, spread
// over the whole run, the likelier each side has some in a quiet spell.
inline benchmark::internal::Benchmark* byFastest(benchmark::internal::Benchmark* b) {
  return b->Repetitions(41)->MinTime(0.05)->ComputeStatistics("min", fastest);
}

}  // namespace beacon_bench

#endif  // BEACON_BENCH_FASTEST_HPP
