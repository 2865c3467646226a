/*
 * Sends requests to a StandIn server through a proxy setting and checks what fetchDocument makes
 * of broken, slow, oversized and redirecting replies. The fixture gives each test a server of its
 * own and sets the proxy before the test body runs. A usable reply gives back its body, even with
 * status 301; the others end in a FetchError.
 */
#include "client/fetch.hpp"

#include <string>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/descriptors.hpp"
#include "support/stand_in.hpp"

namespace {

using beacon_test::Fault;
using beacon_test::StandIn;
using Net::Beacon::FetchError;
using Net::Beacon::detail::fetchDocument;
using Net::Beacon::detail::FetchLimits;

const std::string kUrl =
    "http://" + std::string(BEACON_TEST_HOST) + "/rest/record/last";
// Short enough for a test, long enough for a loaded sanitizer build.
constexpr FetchLimits kShortLimits{5'000, 1, 10'000, 1u << 20};

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useProxy(server); }
  StandIn server;
};

TEST_F(Fetch, FaultMatrix) {
  const struct {
    Fault fault;
    const char* error;  // part of the FetchError's text; null: a body comes
  } cases[] = {
      {Fault::closeAtOnce, "Empty reply"},
      {Fault::resetMidHeaders, "reset"},
      {Fault::shortBody, "remaining to read"},
      {Fault::brokenChunks, "chunk"},
      {Fault::notHttp, "HTTP/0.9"},
      {Fault::silent, "too slow"},
      {Fault::trickle, "too slow"},
      {Fault::endless, "beacon: response body exceeds 1048576 bytes"},
      {Fault::http10, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    server.inject(c.fault);
    if (c.error == nullptr) {
      EXPECT_EQ(fetchDocument(kUrl, kShortLimits), server.chain().back());
      continue;
    }
    try {
      (void)fetchDocument(kUrl, kShortLimits);
      ADD_FAILURE() << "no FetchError";
    } catch (const FetchError& e) {
      // Looks for a fragment of the text only. The 1048576 in the table is 1u << 20, the last
      // value of kShortLimits, so the two must change together.
      EXPECT_NE(e.description().find(c.error), std::string::npos)
          << e.description();
    }
  }
}

TEST_F(Fetch, RedirectIsNotFollowed) {
  server.serve(301, "<moved/>");
  EXPECT_EQ(fetchDocument(kUrl, kShortLimits), "<moved/>");
  // A followed redirect would show here as a second request.
  EXPECT_EQ(server.requestLines().size(), 1u);
}

TEST_F(Fetch, BodyAtTheCapIsKept) {
  // The cap equals the body's size, which pins the limit as inclusive.
  const FetchLimits limits{5'000, 5, 10'000, server.chain().back().size()};
  EXPECT_EQ(fetchDocument(kUrl, limits), server.chain().back());
}


TEST(FetchDescriptors, FailingCallsLeaveNoneOpen) {
  const std::size_t calls = std::getenv("BEACON_SANITIZED") ? 200 : 1000;
  StandIn server;
  beacon_test::useProxy(server);
  server.inject(Fault::closeAtOnce);
  EXPECT_THROW((void)Net::Beacon::getLastRecord(), FetchError);  // warm-up
  // Counted after one call, so that descriptors opened once and then kept do not look like a leak.
  const std::size_t before = beacon_test::openDescriptors();
  for (std::size_t i = 0; i < calls; ++i) {
    EXPECT_THROW((void)Net::Beacon::getLastRecord(), FetchError);
  }
  EXPECT_EQ(beacon_test::openDescriptors(), before);
}

}  // namespace
