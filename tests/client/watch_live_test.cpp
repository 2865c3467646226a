// Client::watch of a live chain, a record a second: each record once and in
// order while the service fails for a while, answers stale records or
// records stamped far ahead, or skips a record that shows up late; about a
// request a record whenever the service publishes them, whatever the
// client's clock says, and whatever the frequency says of their spacing; a
// watch that fell behind catches up many records at once; a watch without
// a stamp gives only the records that come after its first call; a chain
// that moved on while the watch's timeline did not is taken up again.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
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
#include "stand_in/service.hpp"
#include "stand_in/stand_in.hpp"
#include "support/signed_chain.hpp"
#include "support/stop_after.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::StandIn;
using beacon_test::StandInOptions;
using beacon_test::StopAfter;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;
using Net::Beacon::Watch;

StandInOptions live(std::size_t length, std::chrono::milliseconds publicationDelay = 0ms,
                    std::chrono::milliseconds clockAhead = 0ms) {
  return StandInOptions{.chainLength = length, .frequency = 1, .live = true,
                        .publicationDelay = publicationDelay, .clockAhead = clockAhead};
}

std::int64_t stampIn(const std::string& document) {
  return std::stoll(beacon_test::textOf(document, "timeStamp"));
}

// The records `watch` gives until `until` on the system clock (in
// milliseconds since the epoch); a call that throws ends them (and fails
// the test, on whichever thread).
std::vector<Record> recordsUntil(Watch& watch, std::int64_t until) {
  const StopAfter stop(std::chrono::milliseconds(until - beacon_test::millisNow()));
  std::vector<Record> got;
  try {
    while (std::optional<Record> record = watch.next(stop.token())) got.push_back(*record);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "after " << got.size() << " records: " << e.what();
  }
  return got;
}

// The records `watch` gives until `until`, as `recordsUntil`, and the
// requests `server` had received when each came.
struct Followed {
  std::vector<Record> records;
  std::vector<std::size_t> requests;
};
Followed followedUntil(Watch& watch, const StandIn& server, std::int64_t until) {
  const StopAfter stop(std::chrono::milliseconds(until - beacon_test::millisNow()));
  Followed got;
  try {
    while (std::optional<Record> record = watch.next(stop.token())) {
      got.records.push_back(*record);
      got.requests.push_back(server.requestsReceived());
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "after " << got.records.size() << " records: " << e.what();
  }
  return got;
}

// That `got` are consecutive records of `chain`, from `first` on.
void expectRun(const std::vector<Record>& got, const std::vector<std::string>& chain,
               std::int64_t first) {
  std::size_t at = 0;
  while (at < chain.size() && stampIn(chain[at]) != first) ++at;
  ASSERT_LT(at, chain.size()) << "no record " << first;
  ASSERT_LE(got.size(), chain.size() - at);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i] == *Net::Beacon::getRecord(chain[at + i])) << "record " << i;
  }
}

class LiveWatch : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }
};

// Each case runs, at once with the others, for five seconds after the
// watch's first record, with a stand-in of its own; its fault begins at
// once. Between pauses of up to a second, a watch may take that
// long to see a record come after a fault.
TEST_F(LiveWatch, EveryRecordOnceInOrderWhateverTheFault) {
  // Every answer the newest record, stamped `stamp` instead, unsigned.
  const auto answeringStamped = [](std::int64_t stamp) {
    return [stamp](StandIn& s) {
      s.serve(200, beacon_test::withText(s.chainNow().back(), "timeStamp", std::to_string(stamp)));
    };
  };
  const struct {
    const char* name;
    std::function<void(StandIn&)> fault;
    std::size_t fewestRecords;  // of the five or so due meanwhile
    std::size_t mostRequests;
    std::chrono::milliseconds mendAfter{0};  // then answers from the chain again
  } cases[] = {
      // One request a record, one more for the record that is not yet due
      // when the time is up, and one for a probe a little before the
      // stamp, which finds nothing there yet and so tells that records
      // come no earlier.
      {"nothing goes wrong", [](StandIn&) {}, 4, 8},
      {"every exchange fails for 2 seconds", [](StandIn& s) { s.failFor(2s); }, 4, 15},
      {"stale answers for 2 seconds", [](StandIn& s) { s.staleFor(2s); }, 4, 14},
      // The record after the gap, and those due meanwhile, come 3 seconds
      // after the newest; the publication delay learnt again after the gap
      // may cost a probe that misses for each of the first two.
      {"a record skipped, the next a second late", [](StandIn& s) { s.skipNext(1s); }, 2, 16},
      // Not due for long: not given, and no reason to sleep until then.
      {"answers stamped a year ahead for a second",
       answeringStamped(beacon_test::secondsNow() + 366 * 86400), 4, 14, 1s},
      {"answers stamped at the end of time for a second",
       answeringStamped(std::numeric_limits<std::int64_t>::max()), 4, 14, 1s},
      // Nor is one a few minutes ahead, though the system clock is right:
      // taking it would pass over every record before it.
      {"answers stamped ten minutes ahead for a second",
       answeringStamped(beacon_test::secondsNow() + 600), 4, 14, 1s},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    for (const bool checking : {false, true}) {
      runs.emplace_back([&c, checking] {
        SCOPED_TRACE(testing::Message() << c.name << (checking ? ", checked" : ""));
        StandIn server(live(3));
        ClientOptions options;
        if (checking) options.key = PublicKey::fromPem(server.publicKeyPem());
        const Client client(server.baseUrl(), options);
        Watch watch = client.watch();
        const std::optional<Record> newest = watch.next();
        ASSERT_TRUE(newest);
        const std::size_t before = server.requestsReceived();
        c.fault(server);
        const std::jthread mend([&] {
          if (c.mendAfter == 0ms) return;
          std::this_thread::sleep_for(c.mendAfter);
          server.serveChain();
        });
        std::vector<Record> got = recordsUntil(watch, beacon_test::millisNow() + 5000);
        const std::size_t requests = server.requestsReceived() - before;
        got.insert(got.begin(), *newest);
        expectRun(got, server.chainNow(), newest->timeStamp());
        EXPECT_GE(got.size() - 1, c.fewestRecords);
        EXPECT_LE(requests, c.mostRequests) << got.size() - 1 << " records";
        if (requests > c.mostRequests) {
          for (const std::string& line : server.requestLines()) ADD_FAILURE() << line;
        }
      });
    }
  }
}

// After a stamp 300 records back: the backlog comes many at once, and the
// watch then follows the chain as it grows.
TEST_F(LiveWatch, AWatchThatFellBehindCatchesUpInParallel) {
  constexpr std::size_t kBehind = 300;
  StandIn server(live(kBehind + 1));
  const Client client(server.baseUrl(), ClientOptions{.key = PublicKey::fromPem(server.publicKeyPem())});
  const std::vector<std::string> start = server.chainNow();
  Watch watch = client.watch(stampIn(start.front()));
  std::vector<Record> got = recordsUntil(watch, (stampIn(start.back()) + 3) * 1000 + 500);
  expectRun(got, server.chainNow(), stampIn(start[1]));
  EXPECT_GE(got.size(), kBehind + 2);  // and two or three more as they came
  EXPECT_GT(server.mostConnectionsAtOnce(), 1u);
  std::size_t nexts = 0;
  for (const std::string& line : server.requestLines()) {
    nexts += line.find("/rest/record/next/") != std::string::npos;
  }
  EXPECT_LT(nexts, 20u);
  EXPECT_LE(server.requestsReceived(), got.size() + 80);
}

// The first record given is the one after the newest when the call began.
TEST_F(LiveWatch, WithoutAStampItGivesTheRecordsAfterTheNewest) {
  StandIn server(live(3));
  const Client client(server.baseUrl());
  Watch watch = client.watch();
  const std::int64_t newest = stampIn(server.chainNow().back());
  const std::vector<Record> got = recordsUntil(watch, beacon_test::millisNow() + 2500);
  ASSERT_GE(got.size(), 1u);
  EXPECT_GT(got.front().timeStamp(), newest);
  // A record that came between the two calls would be the newest then.
  EXPECT_LE(got.front().timeStamp(), newest + 2);
  expectRun(got, server.chainNow(), got.front().timeStamp());
}

// A service that publishes each record at its stamp, or a while after it
// (at most a fifth of the period): once the first few records have shown
// when that is, one request a record. Ten seconds a case, the cases at
// once, each with a stand-in of its own.
TEST_F(LiveWatch, EachRecordIsAskedForOnceItIsPublished) {
  std::vector<std::jthread> runs;
  for (const bool checking : {false, true}) {
    for (const auto delay : {0ms, 100ms, 200ms}) {
      runs.emplace_back([delay, checking] {
        SCOPED_TRACE(testing::Message() << "published " << delay.count() << " ms late"
                                        << (checking ? ", checked" : ""));
        StandIn server(live(3, delay));
        ClientOptions options;
        if (checking) options.key = PublicKey::fromPem(server.publicKeyPem());
        const Client client(server.baseUrl(), options);
        Watch watch = client.watch();
        const Followed got = followedUntil(watch, server, beacon_test::millisNow() + 10'000);
        ASSERT_GE(got.records.size(), 8u);
        expectRun(got.records, server.chainNow(), got.records.front().timeStamp());
        // The first five show when records are published; the others
        // cost one request each, and at most one more for a probe.
        constexpr std::size_t kLearning = 5;
        const std::size_t after = got.records.size() - kLearning;
        EXPECT_LE(got.requests.back() - got.requests[kLearning - 1], after + 1);
      });
    }
  }
}

// A client clock a day slow or fast, or over an hour: every record once and
// in order, and hardly more requests than with a right one; the watch says
// how far the service's timeline is from the clock (to within the period
// and a fifth, on which side of the clock's the timeline was anchored).
TEST_F(LiveWatch, AWrongClockStillGivesEveryRecord) {
  const struct {
    const char* name;
    std::chrono::milliseconds ahead;  // the service's clock, of the system's
  } cases[] = {
      {"a right clock", 0ms},
      {"a clock a day slow", 86'400'000ms},
      {"a clock a day fast", -86'400'000ms},
      {"a clock an hour and a second slow", 3'601'000ms},
      {"a clock an hour fast", -3'600'000ms},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      StandIn server(live(3, 0ms, c.ahead));
      const Client client(server.baseUrl());
      Watch watch = client.watch();
      EXPECT_FALSE(watch.timelineAhead());
      const Followed got = followedUntil(watch, server, beacon_test::millisNow() + 6000);
      ASSERT_GE(got.records.size(), 4u);
      expectRun(got.records, server.chainNow(), got.records.front().timeStamp());
      // The newest and the one before it, a request a record, and the asks
      // that show when records are published on the timeline: up to a
      // dozen, when the timeline is ahead of the service's time by most
      // of a second.
      EXPECT_LE(got.requests.back(), got.records.size() + 12)
          << testing::PrintToString(got.requests);
      const std::optional<std::chrono::milliseconds> ahead = watch.timelineAhead();
      ASSERT_TRUE(ahead);
      if (c.ahead == 0ms) {
        EXPECT_LE(std::chrono::abs(*ahead), 100ms) << ahead->count();
      } else {
        EXPECT_LE(std::chrono::abs(*ahead - c.ahead), 1500ms) << ahead->count();
      }
    });
  }
}

// A chain whose frequency says an hour, for records a second apart (served
// so, unsigned): the watch follows the spacing the records show.
TEST_F(LiveWatch, AFrequencyThatOverstatesTheSpacingIsNotFollowed) {
  StandIn server(live(3));
  server.serveBy([&server](std::string_view path) -> std::optional<std::string> {
    std::vector<std::string> chain = server.chainNow();
    for (std::string& d : chain) d = beacon_test::withText(d, "frequency", "3600");
    const beacon_test::Reply reply = beacon_test::Service(chain).answer(path);
    if (reply.status != 200) return std::nullopt;
    return reply.body;
  });
  const Client client(server.baseUrl());
  Watch watch = client.watch();
  const Followed got = followedUntil(watch, server, beacon_test::millisNow() + 5000);
  ASSERT_GE(got.records.size(), 4u);
  for (std::size_t i = 1; i < got.records.size(); ++i) {
    EXPECT_EQ(got.records[i].timeStamp(), got.records[i - 1].timeStamp() + 1) << i;
  }
  EXPECT_LE(got.requests.back(), got.records.size() + 6);
}

// A service whose newest record is an hour old when the watch begins, then
// back with a record stamped now (after a gap, status 2) and the ones
// after it. The timeline, anchored on the old record, is an hour behind
// them: they are not taken at once, but once their answers have lasted
// ten seconds the watch anchors its timeline again on the newest record,
// and gives them all, in order.
TEST_F(LiveWatch, AChainThatMovedOnWithoutTheTimelineIsTakenUpAgain) {
  const std::int64_t now = beacon_test::secondsNow();
  const std::vector<std::string> chain = beacon_test::signedChain(
      beacon_test::run(now - 3602, 1, 3, 1) + beacon_test::run(now, 1, 3, 2));
  StandIn server;
  server.serveRecords({chain.begin(), chain.begin() + 3});
  const Client client(server.baseUrl());
  Watch watch = client.watch();
  const std::jthread back([&server, &chain] {
    std::this_thread::sleep_for(500ms);
    server.serveRecords(chain);
  });
  const StopAfter limit(30s);
  const std::optional<Record> first = watch.next(limit.token());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timeStamp(), now);
  const std::vector<Record> rest = recordsUntil(watch, beacon_test::millisNow() + 1000);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].timeStamp(), now + 1);
  EXPECT_EQ(rest[1].timeStamp(), now + 2);
  // The timeline now agrees with the clock, to within a few seconds.
  const std::optional<std::chrono::milliseconds> ahead = watch.timelineAhead();
  ASSERT_TRUE(ahead);
  EXPECT_LE(std::chrono::abs(*ahead), 30s) << ahead->count();
}

}  // namespace
