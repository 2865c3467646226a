#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/stand_in.hpp"
#include "support/ports.hpp"

namespace {

using beacon_test::StandIn;
using Net::Beacon::FetchError;
using Net::Beacon::getRecord;
using Net::Beacon::Record;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
const std::string kHost = BEACON_TEST_HOST;

// The request target is a whole URL, not just a path, because that is the form HTTP clients send
// to a proxy.
std::string requestLine(const std::string& path) {
  return "GET http://" + kHost + path + " HTTP/1.1";
}

class Queries : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useProxy(server); }
  // Parses the document afresh on each call. An index past the chain throws from at() rather than
  // reading beyond it.
  Record chainRecord(std::size_t i) const {
    return *getRecord(server.chain().at(i));
  }
  StandIn server;
};

TEST_F(Queries, EachQueryAsksForItsPath) {
  using Query = std::optional<Record> (*)(std::int64_t);
  const struct {
    Query query;
    std::string prefix;
  } queries[] = {
      {Net::Beacon::getCurrentRecord, "/rest/record/"},
      {Net::Beacon::getPreviousRecord, "/rest/record/previous/"},
      {Net::Beacon::getNextRecord, "/rest/record/next/"},
      {Net::Beacon::getStartChainRecord, "/rest/record/start-chain/"},
  };
  // Zero, a negative and both ends of the 64-bit range. The lowest value has no positive
  // counterpart in the type, so formatting it by negating first would overflow.
  const struct {
    std::int64_t timeStamp;
    std::string decimal;
  } stamps[] = {{0, "0"},
                {-1, "-1"},
                {kMax, "9223372036854775807"},
                {kMin, "-9223372036854775808"}};
  std::vector<std::string> expected;
  for (const auto& q : queries) {
    for (const auto& s : stamps) {
      (void)q.query(s.timeStamp);
      expected.push_back(requestLine(q.prefix + s.decimal));
    }
  }
  // Four queries times four stamps give 16 lines, compared in order, so an extra request fails the
  // test as well as a wrong path.
  EXPECT_EQ(server.requestLines(), expected);
}

TEST_F(Queries, LastAsksForLastAndNothingMore) {
  const auto last = Net::Beacon::getLastRecord();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(*last == chainRecord(server.chain().size() - 1));
  EXPECT_EQ(server.requestLines(),
            std::vector<std::string>{requestLine("/rest/record/last")});
}

TEST_F(Queries, WalkTheChain) {
  const std::size_t n = server.chain().size();
  const std::int64_t newest = Net::Beacon::getLastRecord()->timeStamp();
  EXPECT_EQ(newest, server.timeStamp(n - 1));
  EXPECT_TRUE(*Net::Beacon::getPreviousRecord(newest) == chainRecord(n - 2));
  EXPECT_TRUE(*Net::Beacon::getNextRecord(server.timeStamp(2)) ==
              chainRecord(3));
  EXPECT_TRUE(*Net::Beacon::getCurrentRecord(server.timeStamp(4)) ==
              chainRecord(4));
  EXPECT_TRUE(*Net::Beacon::getStartChainRecord(newest) == chainRecord(0));
  // Neighbouring records are linked by value: record 3 carries the output of record 2.
  EXPECT_EQ(chainRecord(3).previousOutputValue(), chainRecord(2).outputValue());
}

TEST_F(Queries, BodyDecidesWhateverTheStatus) {
  const std::string record = beacon_test::Fields{}.document();
  const struct {
    const char* name;
    int status;
    std::string body;
    bool present;
  } cases[] = {
      {"404 page", 404, "<html><body>Not Found</body></html>", false},
      {"500 with a record", 500, record, true},
      {"301 with a record is not followed", 301, record, true},
      {"empty 200", 200, "", false},
      {"200 that is not XML", 200, "not xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve(c.status, c.body);
    EXPECT_EQ(Net::Beacon::getLastRecord().has_value(), c.present);
  }
}

TEST_F(Queries, BodyBytesArriveUnchanged) {
  beacon_test::Fields f;
  // Read as UTF-8, the first two bytes would merge into one character and the third would be
  // invalid. The check below expects three code points, one for each byte.
  f.version = "\xc3\xa9\xff";
  f.seedValue = "\x80\x01";
  server.serve(200, f.document());
  const auto record = Net::Beacon::getLastRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->version(), U"\u00c3\u00a9\u00ff");
  EXPECT_EQ(record->seedValue(), "\x80\x01");
}

// The query asks for 999 and the reply says 5: the caller gets 5, with no error for the mismatch.
TEST_F(Queries, RecordIsReturnedAsSent) {
  beacon_test::Fields f;
  f.timeStamp = "5";
  server.serve(200, f.document());
  const auto record = Net::Beacon::getCurrentRecord(999);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->timeStamp(), 5);
}


TEST(QueriesWithoutService, ConnectionRefusedThenANewAttempt) {
  const beacon_test::ClosedPort closed;
  beacon_test::useProxy(closed.url());
  try {
    (void)Net::Beacon::getLastRecord();
    FAIL() << "no FetchError";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.description(), e.what());
    // The first letter is left out so that either case of it matches.
    EXPECT_NE(e.description().find("onnect"), std::string::npos)
        << e.description();
    const FetchError copy = e;
    EXPECT_EQ(copy.description(), e.description());
  }
  // The next call connects anew, to a server that is there. A fresh port:
  // handing the closed one over would leave it free for a moment, for any
  // test run beside this one to take.
  StandIn server;
  beacon_test::useProxy(server);
  EXPECT_TRUE(Net::Beacon::getLastRecord().has_value());
  EXPECT_EQ(server.requestLines().size(), 1u);
}

TEST_F(Queries, ManyThreadsAtOnce) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kCalls = 25;
  // One slot per thread, so the counts need no lock; they are read only after the joins.
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  const std::size_t n = server.chain().size();
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kCalls; ++i) {
        // Threads start at different records and wrap round: with n = 8, thread 3 asks for record
        // 1 on its call i = 6.
        const std::size_t index = (t + i) % n;
        const auto r = Net::Beacon::getCurrentRecord(server.timeStamp(index));
        if (!r || !(*r == chainRecord(index))) ++failures[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  // 8 threads times 25 calls make 200 requests, exactly one for each call.
  EXPECT_EQ(server.requestLines().size(),
            kThreads * kCalls);
}

}  // namespace
