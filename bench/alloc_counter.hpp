// Counts the heap allocations of the whole program, for the benchmarks.
#ifndef BEACON_BENCH_ALLOC_COUNTER_HPP
#define BEACON_BENCH_ALLOC_COUNTER_HPP

#include <cstddef>

namespace beacon_bench {

struct HeapCount {
  std::size_t allocations;  // calls of operator new so far
  std::size_t liveBytes;    // bytes allocated and not yet freed
  std::size_t liveBlocks;   // blocks allocated and not yet freed
};

HeapCount heapCount();

}  // namespace beacon_bench

#endif  // BEACON_BENCH_ALLOC_COUNTER_HPP
