// Replaces the global operator new and delete with ones that count while
// counting is on. Each block carries its size in a header, and whether it
// was counted, so that freeing it later subtracts exactly what it added.
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> liveBlocks{0};

struct Header {
  std::size_t size;
  bool counted;
};
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(sizeof(Header) <= kHeader);

void* allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  const bool counted = counting.load(std::memory_order_relaxed);
  ::new (block) Header{size, counted};
  if (counted) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(size, std::memory_order_relaxed);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return block + kHeader;
}

void release(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  const auto* header = reinterpret_cast<const Header*>(block);
  if (header->counted) {
    liveBytes.fetch_sub(header->size, std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace beacon_bench {

HeapCount heapCount() {
  return {allocations.load(std::memory_order_relaxed),
          liveBytes.load(std::memory_order_relaxed),
          liveBlocks.load(std::memory_order_relaxed)};
}

Counting::Counting() { counting.store(true, std::memory_order_relaxed); }
Counting::~Counting() { counting.store(false, std::memory_order_relaxed); }

}  // namespace beacon_bench
