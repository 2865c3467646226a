// Client::watch over chains already made: every record once, in order,
// none skipped, the backlog fetched many at once a window at a time; stale,
// empty and unreadable answers met with pauses, never with a record given
// twice; a checking watch's flaws raised after the sound records before.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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
using Net::Beacon::CheckError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;
using Net::Beacon::Watch;

constexpr std::int64_t kT = StandIn::kFirstTimeStamp;

std::optional<std::string> bodyOf(const beacon_test::Reply& reply) {
  if (reply.status != 200) return std::nullopt;
  return reply.body;
}

std::int64_t stampIn(const std::string& document) {
  return std::stoll(beacon_test::textOf(document, "timeStamp"));
}

// The next `n` records of `watch`; a watch that stalls for long or throws
// ends the list early (and the test fails, on whichever thread).
std::vector<Record> nextOf(Watch& watch, std::size_t n) {
  const StopAfter limit(30s);
  std::vector<Record> got;
  try {
    while (got.size() < n) {
      std::optional<Record> record = watch.next(limit.token());
      if (!record) break;
      got.push_back(std::move(*record));
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "after " << got.size() << " records: " << e.what();
  }
  return got;
}

// That `got` are the records of `documents`, in that order.
void expectRecords(const std::vector<Record>& got, const std::vector<std::string>& documents) {
  ASSERT_EQ(got.size(), documents.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i] == *Net::Beacon::getRecord(documents[i])) << "record " << i;
  }
}

// How many of `lines` ask the path `next`.
std::size_t nextQueries(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.find("/rest/record/next/") != std::string::npos;
  return n;
}

std::vector<std::string> tail(const std::vector<std::string>& chain, std::size_t from) {
  return {chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end()};
}

class WatchOfAChain : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }
};

TEST_F(WatchOfAChain, EveryRecordOnceInOrderAndTheBacklogManyAtOnce) {
  const struct {
    const char* name;
    std::int64_t frequency;
    std::size_t gapEvery;
    bool checking;
  } cases[] = {
      {"a minute apart", 60, 0, false},
      {"a minute apart, checked", 60, 0, true},
      {"with gaps, checked", 60, 4, true},
      {"a second apart", 1, 0, false},
  };
  constexpr std::size_t kLength = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn server(StandInOptions{.chainLength = kLength, .frequency = c.frequency,
                                  .gapEvery = c.gapEvery});
    ClientOptions options;
    if (c.checking) options.key = PublicKey::fromPem(server.publicKeyPem());
    const Client client(server.baseUrl(), options);
    for (const std::size_t after : {std::size_t{0}, std::size_t{25}}) {
      const std::size_t before = server.requestLines().size();
      // From before the first record, and from the middle of the chain.
      Watch watch = client.watch(after == 0 ? kT - 1 : server.timeStamp(after));
      const std::size_t from = after == 0 ? 0 : after + 1;
      expectRecords(nextOf(watch, kLength - from), tail(server.chain(), from));
      const std::vector<std::string> lines = server.requestLines();
      const std::vector<std::string> asked(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.end());
      // Mostly the records' own paths, many at once, and few `next`s: one
      // at the start, one at each gap, one at the end, and one each time
      // the window was full. Past the end of the chain, a window of
      // predictions at most.
      EXPECT_LE(nextQueries(asked), 4u + (c.gapEvery ? kLength / c.gapEvery : 0));
      EXPECT_LE(asked.size(), kLength - from + 64 + 4);
      // Nothing more comes: the next call waits until stopped.
      const StopAfter stop(200ms);
      EXPECT_FALSE(watch.next(stop.token()));
    }
  }
}

TEST_F(WatchOfAChain, ABacklogIsFetchedAWindowAtATime) {
  constexpr std::size_t kLength = 700;
  StandIn server(StandInOptions{.chainLength = kLength, .frequency = 1});
  const Client client(server.baseUrl(), ClientOptions{.maxConnections = 4});
  Watch watch = client.watch(kT - 1);
  ASSERT_TRUE(watch.next());
  // At most a window (four rounds of the 4 connections) fetched ahead
  // before the first record is given, not the whole backlog: the requests
  // for them and one `next`, after the newest and the one before it, which
  // anchor the watch's timeline.
  EXPECT_LE(server.requestLines().size(), 16u + 1 + 2);
  std::vector<Record> got = nextOf(watch, kLength - 1);
  got.insert(got.begin(), *Net::Beacon::getRecord(server.chain().front()));
  expectRecords(got, server.chain());
  EXPECT_LE(server.requestLines().size(), kLength + 60);
}

// The newest record when the first call begins has appeared before it:
// not given. A chain that grows no more gives nothing, and the wait ends
// with the stop.
TEST_F(WatchOfAChain, WithoutAStampItGivesOnlyTheRecordsThatComeLater) {
  StandIn server;
  const Client client(server.baseUrl());
  Watch watch = client.watch();
  const auto start = std::chrono::steady_clock::now();
  const StopAfter stop(300ms);
  EXPECT_FALSE(watch.next(stop.token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
  // The newest and the one before it, to anchor the timeline, then the
  // record after the newest, asked for at once (the timeline says it is
  // long due) and once more after a pause of at least 3/4 of 250 ms.
  EXPECT_GE(server.requestLines().size(), 3u);
  EXPECT_LE(server.requestLines().size(), 4u);
}

// A stop while the watch asks a slow service: it ends the call once the
// request under way is answered, and asks nothing more. The cases run at
// once.
TEST_F(WatchOfAChain, AStopIsHeededAtOnce) {
  const struct {
    const char* name;
    std::size_t length;  // of the chain
    bool fromTheStart;   // else after its last record
    bool silent;         // else each reply half a second late
  } cases[] = {
      // Many rounds of requests.
      {"catching up a long backlog", 400, true, false},
      // A miss, then the newest record asked for to time the wait.
      {"before the first record, none after the stamp yet", 8, false, false},
      // The stall guard would take half a minute.
      {"during an exchange with a silent service", 8, false, true},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      StandIn server(StandInOptions{.chainLength = c.length, .frequency = 1});
      if (c.silent) {
        server.inject(beacon_test::Fault::silent);
      } else {
        server.delayReplies(500);
      }
      const Client client(server.baseUrl());
      Watch watch = client.watch(c.fromTheStart ? kT - 1 : server.timeStamp(c.length - 1));
      const StopAfter stop(100ms);
      const auto start = std::chrono::steady_clock::now();
      while (watch.next(stop.token())) {
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
      EXPECT_EQ(server.requestsReceived(), 1u);
    });
  }
}

TEST_F(WatchOfAChain, AWatchAndItsClientMayBeMoved) {
  StandIn server;
  Client client(server.baseUrl());
  Watch watch = client.watch(kT - 1);
  std::vector<Record> got = nextOf(watch, 3);
  const Client moved = std::move(client);
  Watch taken = std::move(watch);
  const std::vector<Record> rest = nextOf(taken, 5);
  got.insert(got.end(), rest.begin(), rest.end());
  expectRecords(got, server.chain());
}

// A chain a second apart served with misleading answers: the watch pauses
// and asks again, and still gives each record once. (A record whose stamp
// does not read is given: see below.) The cases run at once,
// each with a stand-in of its own.
TEST_F(WatchOfAChain, StaleEmptyAndUnreadableAnswersAreAskedAgain) {
  constexpr std::size_t kLength = 16;
  using Spoiler = std::optional<std::string> (*)(const std::vector<std::string>& chain,
                                                 std::int64_t asked);
  const struct {
    const char* name;
    bool onNext;  // spoils `next` answers, the first time each is asked;
                  // else every answer by stamp
    Spoiler spoil;
    bool checking;  // also run with a checking Client
  } cases[] = {
      {"next answers the record it was asked about", true,
       [](const auto& chain, std::int64_t asked) -> std::optional<std::string> {
         return chain[static_cast<std::size_t>(asked - kT)];
       },
       true},
      {"next answers an older record", true,
       [](const auto& chain, std::int64_t) -> std::optional<std::string> { return chain[0]; },
       true},
      {"next answers nothing", true,
       [](const auto&, std::int64_t) -> std::optional<std::string> { return std::nullopt; },
       false},
      {"every stamp answers the first record", false,
       [](const auto& chain, std::int64_t) -> std::optional<std::string> { return chain[0]; },
       true},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    for (const bool checking : {false, true}) {
      if (checking && !c.checking) continue;
      runs.emplace_back([&c, checking] {
        SCOPED_TRACE(testing::Message() << c.name << (checking ? ", checked" : ""));
        StandIn server(StandInOptions{.chainLength = kLength, .frequency = 1});
        const std::vector<std::string> chain = server.chain();
        const auto service = std::make_shared<beacon_test::Service>(chain);
        auto asked = std::make_shared<std::map<std::string, int>>();
        server.serveBy([=, &c](std::string_view path) -> std::optional<std::string> {
          const bool isNext = path.starts_with("/rest/record/next/");
          if (isNext == c.onNext && path != "/rest/record/last" &&
              (!isNext || (*asked)[std::string(path)]++ == 0)) {
            const std::int64_t stamp = std::stoll(std::string(path.substr(path.rfind('/') + 1)));
            if (stamp >= kT && stamp < kT + static_cast<std::int64_t>(kLength)) {
              return c.spoil(chain, stamp);
            }
          }
          return bodyOf(service->answer(path));
        });
        ClientOptions options;
        if (checking) options.key = PublicKey::fromPem(server.publicKeyPem());
        const Client client(server.baseUrl(), options);
        Watch watch = client.watch(kT + 2);
        expectRecords(nextOf(watch, kLength - 3), tail(chain, 3));
      });
    }
  }
}

// Services that give nothing new: the watch asks after pauses that grow,
// and does not spin. The pauses start at a quarter of a second and double,
// less up to a quarter of jitter. The cases run at once.
TEST_F(WatchOfAChain, NothingNewMeansFewRequests) {
  const auto unframed = [](std::string frequency) {
    auto records = beacon_test::signedRecords(beacon_test::run(kT, 60, 3, 1));
    records[2].frequency = std::move(frequency);  // unsigned: the watch checks nothing
    return beacon_test::documentsOf(records);
  };
  const struct {
    const char* name;
    std::vector<std::string> chain;  // served, then watched from its newest
    bool staleAlways;  // every answer is the newest record
  } cases[] = {
      {"the chain has ended", beacon_test::signedChain(beacon_test::run(kT, 60, 3, 1)), false},
      {"every answer is the last record given",
       beacon_test::signedChain(beacon_test::run(kT, 60, 3, 1)), true},
      {"its frequency is 0", unframed("0"), false},
      {"its frequency does not read", unframed("often"), false},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      StandIn server;
      if (c.staleAlways) {
        server.serve(200, c.chain.back());
      } else {
        server.serveRecords(c.chain);
      }
      const Client client(server.baseUrl());
      Watch watch = client.watch(stampIn(c.chain[1]));
      const std::optional<Record> newest = watch.next();
      ASSERT_TRUE(newest);
      EXPECT_EQ(newest->timeStamp(), stampIn(c.chain.back()));
      const std::size_t before = server.requestLines().size();
      // Asks by 0, 0.25, 0.75 and 1.75 s, the fifth no sooner than 2.8 s: a
      // stop at 2 s leaves room for a late wake-up under load.
      const StopAfter stop(2000ms);
      EXPECT_FALSE(watch.next(stop.token()));
      // A stale answer, which does not fit, is asked again on a new
      // connection each time.
      EXPECT_GE(server.requestLines().size() - before, 2u);
      EXPECT_LE(server.requestLines().size() - before, c.staleAlways ? 8u : 4u);
    });
  }
}

// Before a watch has its first record, the newest one's stamp and
// frequency, on the timeline anchored on it, say when the first after
// `after` is due: it waits for that rather than asking every few seconds;
// once that is past, it asks again after pauses.
TEST_F(WatchOfAChain, BeforeItsFirstRecordItWaitsUntilOneIsDue) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The newest record half a minute old, the next due in half a minute.
  const std::vector<std::string> chain =
      beacon_test::signedChain(beacon_test::run(now - 150, 60, 3, 1));
  // Stamped before 1970: its next record long due by the system clock,
  // and due at once on the timeline, which starts no later than 70 s
  // past the newest.
  const std::vector<std::string> old = beacon_test::signedChain(beacon_test::run(-600, 60, 3, 1));
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::string> oldest = beacon_test::signedChain(beacon_test::run(kMin, 60, 1, 1));
  const std::vector<std::string> oldestFast = beacon_test::signedChain(beacon_test::run(kMin, 1, 1, 1));
  const struct {
    const char* name;
    const std::vector<std::string>& chain;
    std::int64_t after;
    std::size_t fewest, most;  // requests in 3.5 seconds
  } cases[] = {
      // The newest and the one before it, then nothing until one is due.
      {"after the newest", chain, stampIn(chain.back()), 2, 2},
      {"after a stamp an hour ahead", chain, stampIn(chain.back()) + 3600, 2, 2},
      // Then at once, and after pauses that double from 250 ms, each
      // shortened by up to a quarter.
      {"after the newest, stamped before 1970", old, stampIn(old.back()), 6, 7},
      // On a timeline that starts at the beginning of the 64-bit range, a
      // stamp past 1970 is due in some 292 billion years.
      {"after 1970, the newest at the start of the 64-bit range", oldest, 0, 2, 2},
      {"after 1970, the newest a second apart at the start of the range", oldestFast, 0, 2, 2},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      StandIn server;
      server.serveRecords(c.chain);
      const Client client(server.baseUrl());
      Watch watch = client.watch(c.after);
      const StopAfter stop(3500ms);
      EXPECT_FALSE(watch.next(stop.token()));
      EXPECT_GE(server.requestLines().size(), c.fewest);
      EXPECT_LE(server.requestLines().size(), c.most);
    });
  }
}

// A checking watch of a chain with a flaw: the sound records before it,
// then CheckError, again on the next call while the flaw is served, and
// the chain goes on once it is mended. (A record whose stamp does not read
// is raised once: see below.)
TEST_F(WatchOfAChain, AFlawIsRaisedAfterTheSoundRecordsBeforeIt) {
  constexpr std::size_t kLength = 10;
  constexpr std::size_t kBad = 6;
  const auto records = beacon_test::signedRecords(beacon_test::run(kT, 1, kLength, 1));
  const std::vector<std::string> sound = beacon_test::documentsOf(records);
  auto relinked = records;
  relinked[kBad].previousOutputValue = std::string(128, 'C');
  beacon_test::testSigner().sign(relinked[kBad]);
  auto forged = records;
  forged[kBad].seedValue[0] = forged[kBad].seedValue[0] == 'A' ? 'B' : 'A';
  const auto serving = [](std::vector<std::string> documents) {
    return [documents](StandIn& server) { server.serveRecords(documents); };
  };
  const struct {
    const char* name;
    std::function<void(StandIn&)> serve;
    Flaw flaw;
    std::size_t named;  // the record whose stamp the error names
  } cases[] = {
      {"a broken link", serving(beacon_test::documentsOf(relinked)), Flaw::brokenLink, kBad},
      {"a forged record", serving(beacon_test::documentsOf(forged)), Flaw::wrongSignature, kBad},
  };
  for (const auto& c : cases) {
    // From the start, and from two before the flaw: the first record a
    // watch gives has nothing before it to link to.
    for (const std::size_t after : {std::size_t{0}, kBad - 2}) {
      SCOPED_TRACE(testing::Message() << c.name << ", after record " << after);
      StandIn server;
      c.serve(server);
      const Client client(server.baseUrl(), ClientOptions{.key = PublicKey::fromPem(
                                                              beacon_test::testSigner().publicKeyPem())});
      Watch watch = client.watch(stampIn(sound[after]));
      std::vector<Record> got = nextOf(watch, kBad - after - 1);
      for (int time = 0; time < 2; ++time) {
        try {
          (void)watch.next();
          ADD_FAILURE() << "no CheckError";
        } catch (const CheckError& e) {
          EXPECT_EQ(e.flaw(), c.flaw);
          EXPECT_EQ(e.timeStamp(), stampIn(sound[c.named]));
        }
      }
      server.serveRecords(sound);
      const std::vector<Record> rest = nextOf(watch, kLength - kBad);
      got.insert(got.end(), rest.begin(), rest.end());
      expectRecords(got, tail(sound, after + 1));
    }
  }
}

// A record whose stamp does not read, wherever it is asked for (by its
// stamp or as the next), in the backlog or once the watch has caught up:
// given once in its place by an unchecked watch, raised once by a checking
// one (named by the stamp of the record before); either way the watch goes
// on with the records after it, though the record is served on, rather
// than stalling there.
TEST_F(WatchOfAChain, ARecordWhoseStampDoesNotReadIsMetOnceAndTheWatchGoesOn) {
  constexpr std::size_t kLength = 10;
  constexpr std::size_t kBad = 6;
  const std::vector<std::string> sound =
      beacon_test::signedChain(beacon_test::run(kT, 1, kLength, 1));
  const std::string bad = beacon_test::withText(sound[kBad], "timeStamp", "soon");
  for (const bool checking : {false, true}) {
    // From the start, and from the record before the bad one.
    for (const std::size_t after : {std::size_t{0}, kBad - 1}) {
      SCOPED_TRACE(testing::Message() << (checking ? "checked" : "unchecked")
                                      << ", after record " << after);
      StandIn server;
      const auto service = std::make_shared<beacon_test::Service>(sound);
      const std::string at = "/rest/record/" + std::to_string(stampIn(sound[kBad]));
      const std::string next = "/rest/record/next/" + std::to_string(stampIn(sound[kBad - 1]));
      server.serveBy([=](std::string_view path) -> std::optional<std::string> {
        if (path == at || path == next) return bad;
        return bodyOf(service->answer(path));
      });
      ClientOptions options;
      if (checking) options.key = PublicKey::fromPem(beacon_test::testSigner().publicKeyPem());
      const Client client(server.baseUrl(), options);
      Watch watch = client.watch(stampIn(sound[after]));
      std::vector<Record> got = nextOf(watch, kBad - after - 1);
      if (checking) {
        try {
          (void)watch.next();
          ADD_FAILURE() << "no CheckError";
        } catch (const CheckError& e) {
          EXPECT_EQ(e.flaw(), Flaw::unreadableField);
          EXPECT_EQ(e.timeStamp(), stampIn(sound[kBad - 1]));
        }
      } else {
        const std::vector<Record> given = nextOf(watch, 1);
        ASSERT_EQ(given.size(), 1u);
        EXPECT_THROW((void)given[0].timeStamp(), Net::Beacon::ReadError);
        EXPECT_EQ(given[0].outputValue(), Net::Beacon::getRecord(bad)->outputValue());
      }
      const std::vector<Record> rest = nextOf(watch, kLength - kBad - 1);
      got.insert(got.end(), rest.begin(), rest.end());
      std::vector<std::string> expected = tail(sound, after + 1);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(kBad - after - 1));
      expectRecords(got, expected);
    }
  }
}

}  // namespace
