// Client::waitForRecord, of a live chain: one request for a record that is
// there; for one to come, a sleep until it is due and pauses that grow;
// absent when patience runs out or a stop is asked for; FetchError only when
// every exchange of the last patience failed. No overflow at the ends of the
// range.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/stand_in.hpp"
#include "support/signed_chain.hpp"
#include "support/stop_after.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::Fault;
using beacon_test::millisNow;
using beacon_test::secondsNow;
using beacon_test::StandIn;
using beacon_test::StandInOptions;
using beacon_test::StopAfter;
using Net::Beacon::CheckError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string documentAt(std::int64_t ts) {
  beacon_test::Fields f;
  f.timeStamp = std::to_string(ts);
  return f.document();
}

std::int64_t stampIn(const std::string& document) {
  return std::stoll(beacon_test::textOf(document, "timeStamp"));
}

// A live stand-in: a record a second, each served from the second of its
// stamp on.
class WaitForRecord : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }

  std::size_t requests() const { return server.requestsReceived(); }

  StandIn server{StandInOptions{.chainLength = 3, .frequency = 1, .live = true}};
  const Client client{server.baseUrl()};
};

TEST_F(WaitForRecord, ARecordThatIsThereTakesOneRequest) {
  const std::int64_t newest = stampIn(server.chainNow().back());
  const auto record = client.waitForRecord(newest, 3600s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->timeStamp(), newest);
  EXPECT_EQ(requests(), 1u);
}

TEST_F(WaitForRecord, ARecordToComeIsAskedForOnceDue) {
  const std::int64_t due = secondsNow() + 2;
  const auto record = client.waitForRecord(due, 30s);
  const std::int64_t at = millisNow();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->timeStamp(), due);
  EXPECT_GE(at, due * 1000);
  EXPECT_LT(at, due * 1000 + 1500);  // at its time, or after the first pause
  // Once early, then at its time (and again a second later, should the
  // first ask at its time be a moment early).
  EXPECT_GE(requests(), 2u);
  EXPECT_LE(requests(), 3u);
}

TEST_F(WaitForRecord, AbsentOncePatienceRunsOut) {
  // The next record is never made: the chain goes on after a gap.
  server.skipNext();
  const std::int64_t skipped = stampIn(server.chainNow().back()) + 1;
  const auto record = client.waitForRecord(skipped, 2s);
  const std::int64_t at = millisNow();
  EXPECT_FALSE(record);
  // The last ask is at the deadline, never past it.
  EXPECT_GE(at, (skipped + 2) * 1000);
  EXPECT_LT(at, (skipped + 2) * 1000 + 500);
  // At its time (or once before), after pauses of about 1 second, and at
  // the deadline.
  EXPECT_GE(requests(), 3u);
  EXPECT_LE(requests(), 5u);
}

TEST_F(WaitForRecord, AStopRequestEndsTheWaitAtOnce) {
  server.skipNext();
  const struct {
    const char* name;
    std::int64_t timeStamp;
    std::chrono::milliseconds stopAfter;
  } cases[] = {
      {"asleep until the record is due", secondsNow() + 3600, 300ms},
      {"pausing between asks", stampIn(server.chainNow().back()) + 1, 1500ms},
      {"asked before the call", secondsNow() + 3600, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StopAfter stop(c.stopAfter);
    while (c.stopAfter == 0ms && !stop.stopped()) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.waitForRecord(c.timeStamp, 3600s, stop.token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.stopAfter + 500ms);
  }
}

// The stall guard would take half a minute.
TEST_F(WaitForRecord, AStopEndsAnExchangeUnderWay) {
  server.inject(beacon_test::Fault::silent);
  const StopAfter stop(300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.waitForRecord(secondsNow() - 60, 3600s, stop.token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_EQ(requests(), 1u);
}

TEST_F(WaitForRecord, EveryExchangeFailingRaisesFetchError) {
  server.failFor(5s);
  const std::int64_t due = secondsNow() + 1;
  EXPECT_THROW((void)client.waitForRecord(due, 2s), FetchError);
  EXPECT_GE(millisNow(), (due + 2) * 1000);
  EXPECT_GE(requests(), 3u);
}

// A record due in a second, waited for for three more; the answers change
// 1.2 seconds after it is due, between the ask about a second after it and
// the last one at the deadline, with time to spare on a loaded machine. An exchange may take 1.5 seconds at most,
// so that one may outlast the patience. The cases run at once, each with a
// stand-in of its own.
TEST(WaitForRecordFailing, FetchErrorOnlyWhenEveryExchangeOfThePatienceFailed) {
  beacon_test::useNoProxy();
  const struct {
    const char* name;
    Fault first, then;
    bool recordThen;  // the record is there once the answers change
    bool raises;
  } cases[] = {
      {"every exchange fails", Fault::closeAtOnce, Fault::closeAtOnce, false, true},
      {"failures, then nothing there", Fault::closeAtOnce, Fault::none, false, false},
      {"nothing there, then failures", Fault::none, Fault::closeAtOnce, false, false},
      {"failures, then the record", Fault::closeAtOnce, Fault::none, true, false},
      // The window of the patience ends where the last exchange began.
      {"nothing there, then an exchange that outlasts the patience", Fault::none, Fault::silent,
       false, false},
  };
  const std::int64_t due = secondsNow() + 1;
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c, due] {
      SCOPED_TRACE(c.name);
      StandIn server;
      server.serveBy([](std::string_view) { return std::nullopt; });
      server.inject(c.first);
      std::jthread change([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(due * 1000 + 1200 - millisNow()));
        if (c.recordThen) server.serve(200, documentAt(due));
        server.inject(c.then);
      });
      const Client client{server.baseUrl(), ClientOptions{.deadline = 1500ms}};
      try {
        const auto record = client.waitForRecord(due, 3s);
        EXPECT_FALSE(c.raises);
        EXPECT_EQ(record.has_value(), c.recordThen);
      } catch (const FetchError&) {
        EXPECT_TRUE(c.raises);
      }
    });
  }
}

// A service that answers with another record than the one asked for, until
// 0.3 seconds after it is due: the wait goes on until the record itself
// comes. The cases run at once, each with a live stand-in of its own.
TEST(WaitForRecordMisled, AnotherRecordIsNotTheOneAskedFor) {
  beacon_test::useNoProxy();
  const struct {
    const char* name;
    void (*mislead)(StandIn& server, std::chrono::milliseconds duration);
  } cases[] = {
      {"the newest record, stale",
       [](StandIn& server, std::chrono::milliseconds duration) { server.staleFor(duration); }},
      {"a record whose stamp does not read",
       [](StandIn& server, std::chrono::milliseconds) {
         const std::string unreadable =
             beacon_test::withText(server.chainNow().back(), "timeStamp", "soon");
         server.serveBy([unreadable](std::string_view) { return unreadable; });
       }},
  };
  const std::int64_t due = secondsNow() + 1;
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c, due] {
      SCOPED_TRACE(c.name);
      StandIn server{StandInOptions{.chainLength = 3, .frequency = 1, .live = true}};
      c.mislead(server, std::chrono::milliseconds(due * 1000 + 300 - millisNow()));
      std::jthread mend([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(due * 1000 + 300 - millisNow()));
        server.serveChain();
      });
      const Client client{server.baseUrl()};
      const auto record = client.waitForRecord(due, 5s);
      ASSERT_TRUE(record);
      EXPECT_NO_THROW(EXPECT_EQ(record->timeStamp(), due));
    });
  }
}

TEST_F(WaitForRecord, StampsAndPatienceAtTheEndsOfTheRangeHoldNoOverflow) {
  server.serveBy([](std::string_view) { return std::nullopt; });
  const struct {
    std::int64_t timeStamp;
    std::chrono::seconds patience;
    std::size_t requests;  // 0: until stopped
  } cases[] = {
      {secondsNow() + 1, 0s, 2},  // asked once, and once more when due
      {kMax, std::chrono::seconds::max(), 0},
      {kMax - 1, std::chrono::seconds(kMax), 0},
      {secondsNow() - 10, std::chrono::seconds::max(), 0},
      {kMin, std::chrono::seconds::max(), 1},  // its deadline is long past
      {kMin, std::chrono::seconds::min(), 1},
      {secondsNow() - 3600, -5s, 1},  // no patience: asked once
      {secondsNow() - 3600, 0s, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeStamp << " " << c.patience.count());
    const std::size_t before = requests();
    const StopAfter stop(c.requests == 0 ? 300ms : 3000ms);
    EXPECT_FALSE(client.waitForRecord(c.timeStamp, c.patience, stop.token()));
    EXPECT_EQ(stop.stopped(), c.requests == 0);
    if (c.requests != 0) {
      EXPECT_EQ(requests() - before, c.requests);
    }
  }
}

// A checking wait passes over another record, as any wait does, and
// raises CheckError for the record asked for when it does not check out.
TEST(WaitForRecordChecking, TheRecordAskedForIsChecked) {
  beacon_test::useNoProxy();
  const auto records =
      beacon_test::signedRecords(beacon_test::run(StandIn::kFirstTimeStamp, 60, 4, 1));
  const std::int64_t asked = StandIn::kFirstTimeStamp + 60;
  StandIn server;
  const Client client{server.baseUrl(), ClientOptions{.key = PublicKey::fromPem(
                                             beacon_test::testSigner().publicKeyPem())}};
  // Long past, no patience: asked once, and again on a new connection, the
  // answer being another record's.
  server.serve(200, records[3].document());
  EXPECT_FALSE(client.waitForRecord(asked, 0s));
  server.serve(200, beacon_test::withText(records[1].document(), "seedValue",
                                          std::string(128, 'A')));
  try {
    (void)client.waitForRecord(asked, 10s);
    ADD_FAILURE() << "no CheckError";
  } catch (const CheckError& e) {
    EXPECT_EQ(e.flaw(), Flaw::wrongSignature);
    EXPECT_EQ(e.timeStamp(), asked);
  }
  EXPECT_EQ(server.requestLines().size(), 3u);
  server.serve(200, records[1].document());
  EXPECT_TRUE(client.waitForRecord(asked, 10s));
}

}  // namespace
