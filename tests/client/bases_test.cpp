// A Client over several bases, mirrors of one service: a base that fails
// or refuses hands its exchanges to the next at once and is left alone for
// its pause; a mirror that lags ends no walk and holds no watch back; a
// base under a path; a mirror's record checked as any other.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/stand_in.hpp"
#include "support/ports.hpp"
#include "support/stop_after.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::StandIn;
using beacon_test::StandInOptions;
using Net::Beacon::CheckError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;
using Net::Beacon::WalkEnd;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLength = 12;

class SeveralBases : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }

  std::int64_t stamp(std::size_t i) const { return good.timeStamp(i); }
  std::vector<std::int64_t> allStamps() const {
    std::vector<std::int64_t> stamps;
    for (std::size_t i = 0; i < kLength; ++i) stamps.push_back(stamp(i));
    return stamps;
  }
  // A stand-in serving the first `n` records of the good one's chain, as a
  // mirror that lags behind does.
  StandIn mirrorOf(std::size_t n) const {
    const std::vector<std::string> chain = good.chain();
    return StandIn(StandInOptions{},
                   std::vector<std::string>(chain.begin(), chain.begin() + static_cast<long>(n)),
                   good.publicKeyPem());
  }

  StandIn good{0, kLength};
};

// Whatever way the first base fails, every call is answered by the second
// at once, with the same records, and the first is not asked again while
// its pause lasts: a failure's (here 5 s), or the one its Retry-After asks.
TEST_F(SeveralBases, AFailedExchangeIsAskedOfTheNextBaseAtOnce) {
  const struct {
    const char* name;
    std::function<void(StandIn&)> misbehave;  // none: nothing listens
  } cases[] = {
      {"a dead base", nullptr},
      {"503 with Retry-After", [](StandIn& s) { s.refuse(1, 503, "30"); }},
      {"429 with Retry-After", [](StandIn& s) { s.refuse(1, 429, "30"); }},
      {"500", [](StandIn& s) { s.refuse(1, 500); }},
      {"403", [](StandIn& s) { s.refuse(1, 403); }},
      {"connections closed", [](StandIn& s) { s.failFor(1h); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const beacon_test::ClosedPort dead;
    StandIn refusing(0, kLength);
    if (c.misbehave) c.misbehave(refusing);
    const std::string first = c.misbehave ? refusing.baseUrl() : dead.url();
    const Client client({first, good.baseUrl()}, {.retryPause = 5s});
    EXPECT_EQ(client.base(), first);

    const auto start = Clock::now();
    const std::optional<Record> one = client.getCurrentRecord(stamp(2));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->timeStamp(), stamp(2));
    EXPECT_EQ(client.base(), good.baseUrl());
    const std::size_t refused = refusing.requestsReceived();
    EXPECT_EQ(refused, c.misbehave ? 1u : 0u);

    const std::vector<std::optional<Record>> batch = client.getRecords(allStamps());
    ASSERT_EQ(batch.size(), kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
      ASSERT_TRUE(batch[i]) << i;
      EXPECT_EQ(batch[i]->timeStamp(), stamp(i));
    }
    WalkEnd end{};
    std::size_t walked = 0;
    end = client.getChain(stamp(0), stamp(kLength - 1), [&](std::span<const Record> part) {
      walked += part.size();
      return true;
    });
    EXPECT_EQ(end, WalkEnd::to);
    EXPECT_EQ(walked, kLength);
    EXPECT_LT(Clock::now() - start, 3s) << "waited for the failed base";
    EXPECT_EQ(refusing.requestsReceived(), refused) << "asked again during its pause";
  }
}

// A TLS handshake that fails (a certificate not trusted) is a base's
// failure too; the bases' schemes may differ, and each is spoken.
TEST_F(SeveralBases, AnUntrustedTlsBaseHandsOverToAPlainOne) {
  StandIn tls(StandInOptions{.chainLength = kLength, .tls = true});
  std::optional<FetchError::Kind> failure;  // of the first exchange
  const Client client({tls.baseUrl(), good.baseUrl()},
                      {.onEvent = [&](const Net::Beacon::Event& e) {
                         if (e.kind == Net::Beacon::Event::Kind::exchange && !failure) {
                           failure = e.failure;
                         }
                       }});
  ASSERT_TRUE(client.getCurrentRecord(stamp(0)));
  EXPECT_EQ(failure, FetchError::Kind::tls);
  EXPECT_EQ(client.base(), good.baseUrl());
  // Trusted, it is asked first.
  const Client trusting({tls.baseUrl(), good.baseUrl()}, {.caFile = tls.caFile()});
  ASSERT_TRUE(trusting.getCurrentRecord(stamp(0)));
  EXPECT_EQ(trusting.base(), tls.baseUrl());
}

// Every base failing: the retries come once each was asked, and the call
// fails as one base would.
TEST_F(SeveralBases, EveryBaseFailingFailsAfterTheRetries) {
  const beacon_test::ClosedPort dead;
  const beacon_test::ClosedPort deadToo;
  StandIn refusing(0, kLength);
  StandIn refusingToo(0, kLength);
  refusing.refuse(1, 500);
  refusingToo.refuse(1, 500);
  const struct {
    std::string first, second;
    FetchError::Kind kind;
    int status;
  } cases[] = {
      {dead.url(), deadToo.url(), FetchError::Kind::connect, 0},
      {refusing.baseUrl(), refusingToo.baseUrl(), FetchError::Kind::status, 500},
  };
  for (const auto& c : cases) {
    const Client client({c.first, c.second}, {.retries = 2, .retryPause = 10ms});
    try {
      (void)client.getCurrentRecord(stamp(0));
      ADD_FAILURE() << "no failure";
    } catch (const FetchError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.httpStatus(), c.status);
    }
  }
  // Once a round each.
  EXPECT_EQ(refusing.requestsReceived(), 3u);
  EXPECT_EQ(refusingToo.requestsReceived(), 3u);
}

// A base that failed is asked again once its pause is over, and is then
// preferred again: the order given is the order of preference.
TEST_F(SeveralBases, AFailedBaseIsAskedAgainAfterItsPause) {
  StandIn first(0, kLength);
  const Client client({first.baseUrl(), good.baseUrl()}, {.retryPause = 300ms});
  first.failFor(1h);
  ASSERT_TRUE(client.getCurrentRecord(stamp(1)));
  EXPECT_EQ(client.base(), good.baseUrl());
  first.failFor(0ms);
  ASSERT_TRUE(client.getCurrentRecord(stamp(1)));
  EXPECT_EQ(client.base(), good.baseUrl()) << "asked during its pause";
  std::this_thread::sleep_for(800ms);  // 300 ms, and up to half again
  ASSERT_TRUE(client.getCurrentRecord(stamp(1)));
  EXPECT_EQ(client.base(), first.baseUrl());

  // Held by its Retry-After, for every call, then asked again.
  first.refuse(1, 503, "1");
  ASSERT_TRUE(client.getCurrentRecord(stamp(1)));
  first.refuse(0);
  EXPECT_EQ(client.base(), good.baseUrl());
  const std::size_t asked = first.requestsReceived();
  ASSERT_TRUE(client.getCurrentRecord(stamp(2)));
  EXPECT_EQ(first.requestsReceived(), asked);
  std::this_thread::sleep_for(1100ms);
  ASSERT_TRUE(client.getCurrentRecord(stamp(2)));
  EXPECT_EQ(client.base(), first.baseUrl());
}

// A mirror that lags, asked first, has no record past its end: each of
// those is asked of the other base, so a walk goes on to the end of the
// chain, a batch has every record, and the newest is the newest of all.
TEST_F(SeveralBases, AMirrorThatLagsEndsNoWalk) {
  StandIn lagging = mirrorOf(5);
  const Client client({lagging.baseUrl(), good.baseUrl()});
  const std::vector<Record> chain = client.getChain(stamp(0), stamp(kLength - 1) + 3600);
  ASSERT_EQ(chain.size(), kLength);
  for (std::size_t i = 0; i < kLength; ++i) EXPECT_EQ(chain[i].timeStamp(), stamp(i));
  const auto batch = client.getRecords(allStamps());
  for (std::size_t i = 0; i < kLength; ++i) EXPECT_TRUE(batch[i]) << i;
  const std::optional<Record> next = client.getNextRecord(stamp(4));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->timeStamp(), stamp(5));
  // Past the end of every base, there is none.
  EXPECT_FALSE(client.getNextRecord(stamp(kLength - 1)));
  // The records the mirror has come from it.
  EXPECT_TRUE(client.getCurrentRecord(stamp(1)));
  EXPECT_EQ(client.base(), lagging.baseUrl());

  // The other base held by its Retry-After: waited for, not passed over.
  good.refuse(1, 503, "1");
  EXPECT_FALSE(client.getCurrentRecord(stamp(8)));  // the mirror said so, the other refused
  good.refuse(0);
  const auto start = Clock::now();
  EXPECT_EQ(client.getChain(stamp(0), stamp(kLength - 1)).size(), kLength);
  EXPECT_GE(Clock::now() - start, 300ms);
}

// A watch whose first base lags: it follows the chain that grows at the
// other, from the newest record of all.
TEST_F(SeveralBases, AMirrorThatLagsHoldsNoWatchBack) {
  StandIn live(StandInOptions{.chainLength = 3, .frequency = 1, .live = true});
  StandIn lagging(StandInOptions{}, live.chainNow(), live.publicKeyPem());
  const Client client({lagging.baseUrl(), live.baseUrl()},
                      {.key = PublicKey::fromPem(live.publicKeyPem())});
  Net::Beacon::Watch watch = client.watch();
  const beacon_test::StopAfter limit(20s);
  std::optional<std::int64_t> before;
  for (int i = 0; i < 3; ++i) {
    const std::optional<Record> record = watch.next(limit.token());
    ASSERT_TRUE(record) << "record " << i;
    if (before) {
      EXPECT_EQ(record->timeStamp(), *before + 1);
    }
    before = record->timeStamp();
  }
  EXPECT_GT(*before, std::stoll(beacon_test::textOf(lagging.chain().back(), "timeStamp")));
}

// A base under a path, with or without its final "/", asks every path
// under it; the service's root is not it.
TEST(BaseUnderAPath, EveryPathIsAskedUnderIt) {
  beacon_test::useNoProxy();
  StandIn server(StandInOptions{.pathPrefix = "/mirrors/beacon"});
  for (const std::string& base : {server.baseUrl(), server.baseUrl() + "/"}) {
    const Client client(base);
    EXPECT_EQ(client.base(), server.baseUrl());
    const std::optional<Record> last = client.getLastRecord();
    ASSERT_TRUE(last);
    EXPECT_EQ(client.getChain(server.timeStamp(0), last->timeStamp()).size(), 8u);
  }
  const std::vector<std::string> lines = server.requestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "GET /mirrors/beacon/rest/record/last HTTP/1.1");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("GET /mirrors/beacon/rest/record/", 0), 0u) << line;
  }
  const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_FALSE(Client(root).getLastRecord());  // a 404 page
}

// A mirror that serves a record that does not check out is caught, as the
// service itself would be: the other base is not asked to outvote it.
TEST_F(SeveralBases, AMirrorsFlawedRecordIsCaughtByACheckingClient) {
  std::vector<std::string> chain = good.chain();
  const std::string output = beacon_test::textOf(chain[3], "outputValue");
  chain[3] = beacon_test::withText(chain[3], "outputValue",
                                   std::string(output.size(), output[0] == 'A' ? 'B' : 'A'));
  StandIn tampered(StandInOptions{}, chain, good.publicKeyPem());
  const Client client({tampered.baseUrl(), good.baseUrl()},
                      {.key = PublicKey::fromPem(good.publicKeyPem())});
  try {
    (void)client.getCurrentRecord(stamp(3));
    ADD_FAILURE() << "no CheckError";
  } catch (const CheckError& e) {
    EXPECT_EQ(e.timeStamp(), stamp(3));
    EXPECT_NE(e.flaw(), Flaw::none);
  }
  EXPECT_THROW((void)client.getChain(stamp(0), stamp(kLength - 1)), CheckError);
  EXPECT_THROW((void)client.getRecords(allStamps()), Net::Beacon::BatchCheckError);
  // The sound ones pass.
  EXPECT_TRUE(client.getCurrentRecord(stamp(2)));
  EXPECT_EQ(good.requestsReceived(), 0u);
}

}  // namespace
