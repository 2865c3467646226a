// A live stand-in: its chain grows on the system clock, each record signed
// and linked to the one before, served from the second of its stamp (or a
// while after it, on a clock set ahead or behind); and its faults that last
// a while (failed exchanges, stale answers, a skipped record that shows up
// late) each do what they say and end on time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"

namespace {

using beacon_test::StandIn;
using beacon_test::StandInOptions;
using Net::Beacon::Client;
using Net::Beacon::FetchError;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;
using SystemClock = std::chrono::system_clock;
using std::chrono::milliseconds;

constexpr std::size_t kLength = 3;

std::int64_t clockSeconds() {
  return std::chrono::floor<std::chrono::seconds>(SystemClock::now()).time_since_epoch().count();
}

// Sleeps until `after` past the second `timeStamp` begins.
void sleepUntil(std::int64_t timeStamp, milliseconds after = milliseconds(0)) {
  std::this_thread::sleep_until(SystemClock::time_point(std::chrono::seconds(timeStamp)) + after);
}

std::vector<Record> recordsOf(const std::vector<std::string>& documents) {
  std::vector<Record> records;
  for (const std::string& d : documents) records.push_back(Net::Beacon::getRecord(d).value());
  return records;
}

class LiveStandIn : public testing::Test {
 protected:
  static StandInOptions live() {
    StandInOptions options;
    options.chainLength = kLength;
    options.frequency = 1;
    options.live = true;
    return options;
  }
  void SetUp() override { beacon_test::useNoProxy(); }

  std::int64_t lastStamp() const { return client.getLastRecord().value().timeStamp(); }

  const std::int64_t before = clockSeconds();
  StandIn standIn{live()};
  const std::int64_t after = clockSeconds();
  // Not tried again: every exchange shows as it went.
  const Client client{standIn.baseUrl(), Net::Beacon::ClientOptions{.retries = 0}};
  const PublicKey key = PublicKey::fromPem(standIn.publicKeyPem());
};

// It starts with its records ending at the clock's second, and grows one a
// second, each checking out and linked to the one before, each served from
// its second on and not before, to threads asking at once.
TEST_F(LiveStandIn, GrowsOneSignedLinkedRecordEachSecondOnTheClock) {
  const auto start = recordsOf(standIn.chain());
  ASSERT_EQ(start.size(), kLength);
  EXPECT_GE(start.back().timeStamp(), before);
  EXPECT_LE(start.back().timeStamp(), after);
  EXPECT_EQ(start.front().statusCode(), 1);

  // Every newest record seen is of a second between the clocks read around
  // its request: none is early, none late.
  std::atomic<int> untimely{0};
  std::vector<std::thread> askers;
  std::vector<std::set<std::int64_t>> seen(3);
  const auto end = SystemClock::now() + milliseconds(2300);
  for (auto& stamps : seen) {
    askers.emplace_back([&, &stamps = stamps] {
      while (SystemClock::now() < end) {
        const std::int64_t asked = clockSeconds();
        const std::int64_t last = lastStamp();
        if (last < asked || last > clockSeconds()) ++untimely;
        stamps.insert(last);
        std::this_thread::sleep_for(milliseconds(20));
      }
    });
  }
  for (auto& t : askers) t.join();
  EXPECT_EQ(untimely.load(), 0);
  for (const auto& stamps : seen) EXPECT_GE(stamps.size(), 2u);

  const auto grown = recordsOf(standIn.chainNow());
  ASSERT_GE(grown.size(), kLength + 2);
  EXPECT_EQ(checkChain(grown, key), std::nullopt);
  for (std::size_t i = 0; i < grown.size(); ++i) {
    EXPECT_EQ(grown[i].timeStamp(), start.front().timeStamp() + static_cast<std::int64_t>(i));
    EXPECT_EQ(grown[i].statusCode(), i == 0 ? 1 : 0) << i;
    if (i < kLength) {
      EXPECT_TRUE(grown[i] == start[i]) << i;  // the start stays as it was
    }
  }
  EXPECT_EQ(standIn.chain().size(), kLength);
  const Record& newest = grown.back();
  EXPECT_TRUE(client.getNextRecord(newest.timeStamp() - 1).value() == newest);
  EXPECT_TRUE(client.getPreviousRecord(newest.timeStamp()).value() == grown[grown.size() - 2]);
  EXPECT_TRUE(client.getStartChainRecord(newest.timeStamp()).value() == grown.front());
}

// While it fails, every exchange fails (and is counted); then it answers
// again, from a chain that grew meanwhile.
TEST_F(LiveStandIn, FailsEveryExchangeForItsTimeThenAnswers) {
  const std::int64_t last = lastStamp();
  const std::size_t received = standIn.requestsReceived();
  const auto ends = std::chrono::steady_clock::now() + milliseconds(1200);
  standIn.failFor(milliseconds(1200));
  std::size_t failed = 0;
  while (std::chrono::steady_clock::now() < ends - milliseconds(200)) {
    EXPECT_THROW((void)client.getLastRecord(), FetchError);
    ++failed;
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_GE(standIn.requestsReceived(), received + failed);
  std::this_thread::sleep_until(ends + milliseconds(50));
  EXPECT_GT(lastStamp(), last);
}

// While stale, whatever is asked is answered with the record that was the
// newest at the call, though the chain grew; then the answers are fresh.
TEST_F(LiveStandIn, AnswersStaleForItsTimeThenFresh) {
  const auto ends = std::chrono::steady_clock::now() + milliseconds(1500);
  standIn.staleFor(milliseconds(1500));
  const Record stale = client.getLastRecord().value();
  sleepUntil(stale.timeStamp() + 1, milliseconds(50));  // a newer one is due
  EXPECT_TRUE(client.getLastRecord().value() == stale);
  // The free queries take what comes, where a Client would refuse a record
  // that does not answer its question.
  beacon_test::useProxy(standIn);
  EXPECT_TRUE(Net::Beacon::getNextRecord(stale.timeStamp()).value() == stale);
  EXPECT_TRUE(Net::Beacon::getCurrentRecord(stale.timeStamp() - 2).value() == stale);
  EXPECT_TRUE(client.getStartChainRecord(stale.timeStamp()).value() == stale);
  std::this_thread::sleep_until(ends + milliseconds(50));
  const Record fresh = client.getLastRecord().value();
  EXPECT_GT(fresh.timeStamp(), stale.timeStamp());
  EXPECT_EQ(checkLink(client.getPreviousRecord(fresh.timeStamp()).value(), fresh), Flaw::none);
}

// A skipped record is never served; the one after it has status 2, links
// to the one before the gap, and is served only `late` after its stamp,
// until when the newest is the one before the gap.
TEST_F(LiveStandIn, SkipsARecordAndServesTheNextLateAfterTheGap) {
  constexpr milliseconds kLate(500);
  standIn.skipNext(kLate);
  // The next due is skipped, so the newest stays the one just made.
  const Record beforeGap = client.getLastRecord().value();
  const std::int64_t t = beforeGap.timeStamp();

  sleepUntil(t + 2, milliseconds(100));  // the record after the gap is due, not yet served
  EXPECT_TRUE(client.getLastRecord().value() == beforeGap);
  EXPECT_FALSE(client.getCurrentRecord(t + 1).has_value());
  EXPECT_FALSE(client.getCurrentRecord(t + 2).has_value());
  EXPECT_FALSE(client.getNextRecord(t).has_value());

  sleepUntil(t + 2, kLate + milliseconds(100));
  const Record afterGap = client.getLastRecord().value();
  EXPECT_EQ(afterGap.timeStamp(), t + 2);
  EXPECT_EQ(afterGap.statusCode(), 2);
  EXPECT_EQ(checkRecord(afterGap, key), Flaw::none);
  EXPECT_EQ(checkLink(beforeGap, afterGap), Flaw::none);
  EXPECT_FALSE(client.getCurrentRecord(t + 1).has_value());
  EXPECT_TRUE(client.getNextRecord(t).value() == afterGap);
  EXPECT_TRUE(client.getPreviousRecord(t + 2).value() == beforeGap);

  // The chain goes on from there as before.
  sleepUntil(t + 3, milliseconds(50));
  const Record next = client.getCurrentRecord(t + 3).value();
  EXPECT_EQ(next.statusCode(), 0);
  EXPECT_EQ(checkLink(afterGap, next), Flaw::none);
  const auto chain = recordsOf(standIn.chainNow());
  EXPECT_EQ(checkChain(chain, key), std::nullopt);
}

// Each record is published `publicationDelay` after its stamp on the
// chain's clock, which runs `clockAhead` of the system clock: the newest
// record served is always the latest whose publication time has come, from
// the records made at the start on, to threads asking at once.
TEST(LiveStandInClock, PublishesEachRecordOnItsOwnClockAfterItsDelay) {
  using std::chrono::duration_cast;
  const struct {
    milliseconds delay;
    milliseconds ahead;
  } cases[] = {
      {milliseconds(300), milliseconds(0)},
      {milliseconds(0), milliseconds(86'400'000)},
      {milliseconds(0), milliseconds(-86'400'000)},
      {milliseconds(300), milliseconds(-3'600'500)},
  };
  beacon_test::useNoProxy();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "published " << c.delay.count() << " ms late, the clock "
                                    << c.ahead.count() << " ms ahead");
    // Milliseconds on the chain's clock, less the delay: a record stamped
    // T is served from T * 1000 on it.
    const auto published = [&c] {
      return duration_cast<milliseconds>(SystemClock::now().time_since_epoch() + c.ahead -
                                         c.delay)
          .count();
    };
    const std::int64_t before = published();
    StandIn standIn(StandInOptions{.chainLength = kLength, .frequency = 1, .live = true,
                                   .publicationDelay = c.delay, .clockAhead = c.ahead});
    const std::int64_t after = published();
    const Client client(standIn.baseUrl());
    const std::int64_t first = Net::Beacon::getRecord(standIn.chain().back())->timeStamp();
    EXPECT_LE(first * 1000, after);
    EXPECT_GT((first + 1) * 1000, before);
    std::atomic<int> untimely{0};
    std::vector<std::thread> askers;
    const auto end = SystemClock::now() + milliseconds(1500);
    for (int i = 0; i < 3; ++i) {
      askers.emplace_back([&] {
        while (SystemClock::now() < end) {
          const std::int64_t asked = published();
          const std::int64_t last = client.getLastRecord().value().timeStamp();
          if ((last + 1) * 1000 <= asked || last * 1000 > published()) ++untimely;
          std::this_thread::sleep_for(milliseconds(20));
        }
      });
    }
    for (auto& t : askers) t.join();
    EXPECT_EQ(untimely.load(), 0);
    EXPECT_GE(recordsOf(standIn.chainNow()).back().timeStamp(), first + 1);
  }
}

TEST(StandInNotLive, HasNoRecordToSkip) {
  StandIn standIn;
  EXPECT_THROW(standIn.skipNext(milliseconds(0)), std::logic_error);
  EXPECT_EQ(standIn.chainNow(), standIn.chain());
}

}  // namespace
