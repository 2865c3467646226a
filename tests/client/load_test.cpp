// Many queries from many threads against the stand-in: every one answered,
// and descriptors and resident memory stay flat once warmed up.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/descriptors.hpp"
#include "stand_in/stand_in.hpp"

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Load, SixteenThreadsOfQueries) {
  const bool sanitized = std::getenv("BEACON_SANITIZED") != nullptr;
  const char* calls = std::getenv("BEACON_LOAD_CALLS");  // for longer runs
  const int total = calls ? std::atoi(calls) : sanitized ? 2'000 : 20'000;
  constexpr int kThreads = 16;
  constexpr int kWarmUp = 1'000;

  beacon_test::StandIn server;
  beacon_test::useProxy(server);
  server.recordRequestLines(false);
  const std::size_t n = server.chain().size();
  std::atomic<int> answered{0};
  const auto run = [&](int calls) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < calls; i += kThreads) {
          const std::size_t index = static_cast<std::size_t>(i) % n;
          const auto r = Net::Beacon::getCurrentRecord(server.timeStamp(index));
          if (r && r->timeStamp() == server.timeStamp(index)) ++answered;
        }
      });
    }
    for (auto& t : threads) t.join();
  };

  // The stand-in may still be closing its side of the last connections.
  const auto settledDescriptors = [](std::size_t expected) {
    std::size_t count = beacon_test::openDescriptors();
    for (int i = 0; i < 100 && count != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      count = beacon_test::openDescriptors();
    }
    return count;
  };
  const std::size_t fdsBefore = beacon_test::openDescriptors();

  run(kWarmUp);
  const std::size_t fdsAfterWarmUp = settledDescriptors(fdsBefore);
  const long rssAfterWarmUp = residentKiB();
  run(total - kWarmUp);
  const std::size_t fdsAtEnd = settledDescriptors(fdsAfterWarmUp);
  const long rssAtEnd = residentKiB();

  std::printf("load: %d queries from %d threads; fds %zu -> %zu; "
              "resident %ld KiB -> %ld KiB\n",
              total, kThreads, fdsAfterWarmUp, fdsAtEnd, rssAfterWarmUp,
              rssAtEnd);
  EXPECT_EQ(answered.load(), total);
  EXPECT_EQ(fdsAtEnd, fdsAfterWarmUp);
  // Sanitizers keep freed memory in quarantine, so only a plain build's
  // resident size says anything about leaks.
  if (!sanitized) {
    EXPECT_LT(rssAtEnd - rssAfterWarmUp, 1024);
  }
}

}  // namespace
