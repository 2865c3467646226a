// The loop that runs a Client's exchanges, driven directly: a batch stopped
// from outside, which no call of the Client can do at a moment of the
// test's choosing.
#include "client/http/loop.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stand_in/stand_in.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::Fault;
using beacon_test::StandIn;
using Net::Beacon::FetchError;
using namespace Net::Beacon::detail;
using Clock = std::chrono::steady_clock;

// A retry waited for past the clock's reach must still wait, not wrap
// round to a moment gone and go at once; the stop of the batch ends it.
TEST(Loop, ARetryTooFarOffWaitsUntilTheBatchStops) {
  beacon_test::useNoProxy();
  const std::chrono::milliseconds pauses[] = {
      std::chrono::hours(24 * 365 * 1000),  // past the clock's nanoseconds
      std::chrono::milliseconds::max(),     // and past its own type, doubled
  };
  for (const auto pause : pauses) {
    StandIn server;
    server.inject(Fault::closeAtOnce);
    const Transport transport{};
    Channel channel(transport);
    Channel* const channels[] = {&channel};
    const std::vector<std::string> paths{"/rest/record/last"};
    Bases bases({server.baseUrl()});
    const Reporter none;
    Batch batch{paths};
    std::thread stopper([&] {
      std::this_thread::sleep_for(300ms);
      batch.stop();
    });
    const auto start = Clock::now();
    const auto failures = runBatch(channels, batch, Service{bases, none}, RetryPolicy{3, pause},
                                   [](auto, auto&&, bool) { return Verdict::taken; });
    const auto took = Clock::now() - start;
    stopper.join();
    ASSERT_EQ(failures.size(), 1u) << pause.count();
    EXPECT_EQ(failures[0].error.kind(), FetchError::Kind::connect) << failures[0].error.what();
    EXPECT_EQ(server.requestLines().size(), 1u) << pause.count() << " ms: tried again";
    EXPECT_LT(took, 3s) << pause.count();
  }
}

}  // namespace
