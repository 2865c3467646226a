// The checks' own threads, for a run of records shared out among them.
#ifndef BEACON_VERIFY_THREADS_HPP
#define BEACON_VERIFY_THREADS_HPP

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Below this many records a thread costs more to start than it saves.
inline constexpr std::size_t kRecordsPerThread = 64;

// Records a thread claims at a time: enough to keep the claims' shared
// counter quiet, few enough to share out the last ones evenly.
inline constexpr std::size_t kClaim = 8;

// Runs `work(t)` for each t below `threads`, 0 on the calling thread and
// each other on a thread started for it; all have ended when it returns.
// A thread that does not start is not run at all, so `work` must share
// the records out as it goes (by claims), for the others to do that
// share. `work` must not throw.
template <class Work>
void onThreads(std::size_t threads, const Work& work) {
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
  } catch (const std::bad_alloc&) {
    threads = 1;
  }
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&work, t] { work(t); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_THREADS_HPP
