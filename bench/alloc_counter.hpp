// Counts heap allocations for the benchmarks, only while asked to: the
// count costs atomic updates on every operator new and delete, which would
// weigh on the timed code of whichever side allocates with new.
#ifndef BEACON_BENCH_ALLOC_COUNTER_HPP
#define BEACON_BENCH_ALLOC_COUNTER_HPP

#include <cstddef>

namespace beacon_bench {

struct HeapCount {
  std::size_t allocations;  // calls of operator new while counted
  std::size_t liveBytes;    // of those, bytes not yet freed
  std::size_t liveBlocks;   // of those, blocks not yet freed
};

HeapCount heapCount();

// Counts the allocations of the whole program while it lives. Not nested.
class Counting {
 public:
  Counting();
  ~Counting();
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
};

}  // namespace beacon_bench

#endif  // BEACON_BENCH_ALLOC_COUNTER_HPP
