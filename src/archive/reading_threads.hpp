// What the archive's reading threads share: their connection, opened on
// the thread, and the freeing of what the caller handed back.
#ifndef BEACON_ARCHIVE_READING_THREADS_HPP
#define BEACON_ARCHIVE_READING_THREADS_HPP

#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "archive/store.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// A read-only connection of the thread's own; none, with `failure` set,
// when it does not open: the thread then reports that for its first claim.
inline std::unique_ptr<Store> openReader(const Store& store, std::exception_ptr& failure) {
  try {
    return store.reader();
  } catch (...) {
    failure = std::current_exception();
    return nullptr;
  }
}

// Frees `spent` outside `lock`: memory this thread allocated, which the
// caller's thread would free only slowly against its allocations.
template <class Part>
void freeSpent(std::unique_lock<std::mutex>& lock, std::vector<Part>& spent) {
  std::vector<Part> freed = std::move(spent);
  spent.clear();
  lock.unlock();
  freed.clear();
  lock.lock();
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_READING_THREADS_HPP
