// Client::watch of a live chain, a record a second: each record once and in
// order while the service fails for a while, answers stale records or
// records stamped far ahead, or skips a record that shows up late; a watch
// that fell behind catches up many records at once; a watch from the newest
// starts there.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/stand_in.hpp"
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

StandInOptions live(std::size_t length) {
  return StandInOptions{.chainLength = length, .frequency = 1, .live = true};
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
// watch's first record, the newest, with a stand-in of its own; its fault
// begins at once. Between pauses of up to a second, a watch may take that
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
      // One request a record, and one more for the record that is not yet
      // due when the time is up.
      {"nothing goes wrong", [](StandIn&) {}, 4, 6},
      {"every exchange fails for 2 seconds", [](StandIn& s) { s.failFor(2s); }, 4, 14},
      {"stale answers for 2 seconds", [](StandIn& s) { s.staleFor(2s); }, 4, 14},
      // The record after the gap, and those due meanwhile, come 3 seconds
      // after the newest.
      {"a record skipped, the next a second late", [](StandIn& s) { s.skipNext(1s); }, 2, 14},
      // Not due for long: not given, and no reason to sleep until then.
      {"answers stamped a year ahead for a second",
       answeringStamped(beacon_test::secondsNow() + 366 * 86400), 4, 14, 1s},
      {"answers stamped at the end of time for a second",
       answeringStamped(std::numeric_limits<std::int64_t>::max()), 4, 14, 1s},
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

}  // namespace
