#include "client/http/fetch.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/descriptors.hpp"
#include "stand_in/stand_in.hpp"

namespace {

using beacon_test::Fault;
using beacon_test::StandIn;
using Net::Beacon::FetchError;
using Kind = Net::Beacon::FetchError::Kind;
using Net::Beacon::detail::fetchDocument;
using Net::Beacon::detail::FetchLimits;

const std::string kUrl =
    "http://" + std::string(BEACON_TEST_HOST) + "/rest/record/last";
// Short enough for a test, long enough for a loaded sanitizer build; the
// deadline trips a reply that trickles too fast for the stall guard.
constexpr FetchLimits kShortLimits{5'000, 1, 3'000, 1u << 20};

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useProxy(server); }
  StandIn server;
};

// libcurl's wording changes between versions: only the library's own
// messages are matched.
TEST_F(Fetch, FaultMatrix) {
  const struct {
    Fault fault;
    int trickleMs;
    bool body;            // the body comes after all
    Kind kind;            // when it does not
    const char* message;  // the start of the library's own text, if any
  } cases[] = {
      {Fault::closeAtOnce, 0, false, Kind::connect, nullptr},
      {Fault::resetMidHeaders, 0, false, Kind::connect, nullptr},
      {Fault::shortBody, 0, false, Kind::connect, nullptr},
      {Fault::brokenChunks, 0, false, Kind::protocol, nullptr},
      {Fault::notHttp, 0, false, Kind::protocol, nullptr},
      {Fault::silent, 0, false, Kind::timeout, nullptr},      // the stall guard
      {Fault::trickle, 1500, false, Kind::timeout, nullptr},  // the stall guard
      {Fault::trickle, 200, false, Kind::timeout, nullptr},   // the deadline
      {Fault::endless, 0, false, Kind::tooLarge, "beacon: response body exceeds 1048576 bytes"},
      {Fault::longHeader, 0, false, Kind::tooLarge, "beacon: the reply's status or a header line"},
      {Fault::http10, 0, true, Kind::other, nullptr},
      {Fault::closeAfterReply, 0, true, Kind::other, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    server.inject(c.fault, c.trickleMs);
    const auto start = std::chrono::steady_clock::now();
    if (c.body) {
      EXPECT_EQ(fetchDocument(kUrl, kShortLimits), server.chain().back());
      continue;
    }
    try {
      (void)fetchDocument(kUrl, kShortLimits);
      ADD_FAILURE() << "no FetchError";
    } catch (const FetchError& e) {
      EXPECT_FALSE(e.description().empty());
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      if (c.message) {
        EXPECT_TRUE(e.description().starts_with(c.message)) << e.description();
      }
    }
    // No limit let the exchange run on: the slowest trips at 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST_F(Fetch, RedirectIsNotFollowed) {
  server.serve(301, "<moved/>");
  EXPECT_EQ(fetchDocument(kUrl, kShortLimits), "<moved/>");
  EXPECT_EQ(server.requestLines().size(), 1u);
}

TEST_F(Fetch, BodyAtTheCapIsKept) {
  const FetchLimits limits{5'000, 5, 10'000, server.chain().back().size()};
  EXPECT_EQ(fetchDocument(kUrl, limits), server.chain().back());
}


TEST(FetchDescriptors, FailingCallsLeaveNoneOpen) {
  const std::size_t calls = std::getenv("BEACON_SANITIZED") ? 200 : 1000;
  StandIn server;
  beacon_test::useProxy(server);
  server.inject(Fault::closeAtOnce);
  EXPECT_THROW((void)Net::Beacon::getLastRecord(), FetchError);  // warm-up
  const std::size_t before = beacon_test::openDescriptors();
  for (std::size_t i = 0; i < calls; ++i) {
    EXPECT_THROW((void)Net::Beacon::getLastRecord(), FetchError);
  }
  EXPECT_EQ(beacon_test::openDescriptors(), before);
}

}  // namespace
