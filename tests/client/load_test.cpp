// Many queries from many threads against the stand-in: every one answered,
// and the descriptors and live heap the library holds stay flat once warmed
// up.
#include <fcntl.h>
#include <malloc.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/descriptors.hpp"
#include "stand_in/stand_in.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define BEACON_LOAD_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BEACON_LOAD_TEST_LSAN 1
#endif
#endif
#if BEACON_LOAD_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr std::size_t kChainLength = 8;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The stand-in in a child process, so that its threads, connections and
// heap do not blur what this process's figures say of the library. It
// serves until this object (or the whole process) goes; `stop()` then
// tells whether it ended well, a leak that LeakSanitizer found in it
// included.
class StandInProcess {
 public:
  StandInProcess() {
    // A fork copies only the calling thread: with no other, the child
    // misses no lock another thread held.
    if (beacon_test::threadsOfThisProcess() != 1) {
      throw std::logic_error("StandInProcess: other threads already run");
    }
    int portPipe[2];
    int holdPipe[2];
    if (::pipe2(portPipe, O_CLOEXEC) != 0) fail("pipe2");
    if (::pipe2(holdPipe, O_CLOEXEC) != 0) {
      ::close(portPipe[0]);
      ::close(portPipe[1]);
      fail("pipe2");
    }
    child_ = ::fork();
    if (child_ < 0) fail("fork");
    if (child_ == 0) {
      // Only this process's end of the hold pipe may be left for the end of
      // file to come.
      ::close(portPipe[0]);
      ::close(holdPipe[1]);
      serve(portPipe[1], holdPipe[0]);
    }
    ::close(portPipe[1]);
    ::close(holdPipe[0]);
    hold_ = holdPipe[1];
    const ssize_t got = ::read(portPipe[0], &port_, sizeof port_);
    ::close(portPipe[0]);
    if (got != sizeof port_ || port_ == 0) {
      stop();
      throw std::runtime_error("StandInProcess: the stand-in did not start");
    }
  }
  ~StandInProcess() { stop(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the child and waits for it: its wait status.
  int stop() {
    if (hold_ >= 0) {
      ::close(hold_);  // end of file in the child
      hold_ = -1;
      while (::waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
      }
    }
    return status_;
  }

 private:
  [[noreturn]] static void serve(int portOut, int holdIn) {
    int code = 0;
    try {
      beacon_test::StandIn server(0, kChainLength);
      server.recordRequestLines(false);
      const std::uint16_t port = server.port();
      if (::write(portOut, &port, sizeof port) != sizeof port) std::_Exit(2);
      ::close(portOut);
      char byte;
      ssize_t got;
      do {
        got = ::read(holdIn, &byte, 1);
      } while (got > 0 || (got < 0 && errno == EINTR));
    } catch (...) {
      code = 1;
    }
#if BEACON_LOAD_TEST_LSAN
    // _Exit skips the exit handler in which LeakSanitizer looks.
    if (__lsan_do_recoverable_leak_check() != 0) code = 3;
#endif
    std::_Exit(code);  // none of the parent's exit handlers, nor gtest's
  }

  pid_t child_ = -1;
  int hold_ = -1;
  std::uint16_t port_ = 0;
  int status_ = -1;
};

// Bytes in chunks malloc has handed out and not had back, mmapped ones
// included: unlike the resident size, free memory the allocator keeps in
// its arenas does not count.
std::size_t liveHeapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(Load, SixteenThreadsOfQueries) {
  const bool sanitized = std::getenv("BEACON_SANITIZED") != nullptr;
  const char* calls = std::getenv("BEACON_LOAD_CALLS");  // for longer runs
  constexpr int kWarmUp = 1'000;
  const int total = calls ? std::atoi(calls) : sanitized ? 2'000 : 51'000;
  ASSERT_GT(total, kWarmUp);
  constexpr int kThreads = 16;

  StandInProcess server;
  beacon_test::useProxy("http://127.0.0.1:" + std::to_string(server.port()));
  std::atomic<int> answered{0};
  const auto run = [&](int calls) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < calls; i += kThreads) {
          const std::int64_t stamp =
              beacon_test::StandIn::kFirstTimeStamp +
              beacon_test::StandIn::kFrequency *
                  static_cast<std::int64_t>(static_cast<std::size_t>(i) %
                                            kChainLength);
          const auto r = Net::Beacon::getCurrentRecord(stamp);
          if (r && r->timeStamp() == stamp) ++answered;
        }
      });
    }
    // The threads are gone after this, and with them their malloc caches,
    // which count as in use.
    for (auto& t : threads) t.join();
  };

  // Lazily made state (libcurl's, the threads' first arenas) comes first.
  run(kWarmUp);
  const std::size_t fdsAfterWarmUp = beacon_test::openDescriptors();
  const std::size_t heapAfterWarmUp = liveHeapBytes();
  run(total - kWarmUp);
  const std::size_t fdsAtEnd = beacon_test::openDescriptors();
  const std::size_t heapAtEnd = liveHeapBytes();
  const int serverStatus = server.stop();

  const auto growth = static_cast<long long>(heapAtEnd) -
                      static_cast<long long>(heapAfterWarmUp);
  std::printf("load: %d queries from %d threads; fds %zu -> %zu\n", total,
              kThreads, fdsAfterWarmUp, fdsAtEnd);
  if (!sanitized) {
    std::printf("load: live heap %zu -> %zu bytes, %+.4f bytes a call\n",
                heapAfterWarmUp, heapAtEnd,
                static_cast<double>(growth) / (total - kWarmUp));
  }
  EXPECT_EQ(answered.load(), total);
  EXPECT_EQ(fdsAtEnd, fdsAfterWarmUp);
  EXPECT_TRUE(WIFEXITED(serverStatus) && WEXITSTATUS(serverStatus) == 0)
      << "stand-in's wait status " << serverStatus;
  // Sanitizers keep freed memory in quarantine and count it apart, so only
  // a plain build's figures say anything about leaks. With the stand-in
  // elsewhere the figure is exact (a few dozen bytes at most, from one-time
  // state); the least a leaked allocation costs is a 32-byte chunk, so a
  // leak in one call of a hundred already passes the bound.
  if (!sanitized) {
    EXPECT_LT(growth, 8 * 1024);
  }
}

}  // namespace
