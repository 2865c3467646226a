// What a Client promises beyond its queries: its options, the kind of each
// failure, the batch's error and its stop after a lost connection, retries,
// and how it holds its connections across calls and threads.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "support/descriptors.hpp"
#include "support/ports.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::Fault;
using beacon_test::StandIn;
using Net::Beacon::BatchError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::kindName;
using Net::Beacon::Record;
using Kind = FetchError::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChainLength = 8;

bool sanitized() { return std::getenv("BEACON_SANITIZED") != nullptr; }

std::int64_t stampOf(std::size_t index) {
  return StandIn::kFirstTimeStamp + StandIn::kFrequency * static_cast<std::int64_t>(index);
}

// `count` time stamps of the chain's records, over and over.
std::vector<std::int64_t> chainStamps(std::size_t count) {
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < count; ++i) stamps.push_back(stampOf(i % kChainLength));
  return stamps;
}

// `count` time stamps that differ, so that each request line tells which
// one it asked for.
std::vector<std::int64_t> distinctStamps(std::size_t count) {
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < count; ++i) {
    stamps.push_back(StandIn::kFirstTimeStamp + static_cast<std::int64_t>(i));
  }
  return stamps;
}

bool stopsTheBatch(Kind kind) {
  return kind == Kind::connect || kind == Kind::timeout || kind == Kind::tls;
}

// The error `call` throws; none, and a test failure, when it returns.
template <class Error = FetchError, class Call>
std::optional<Error> failureOf(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  return std::nullopt;
}

template <class Call>
Clock::duration timeOf(Call&& call) {
  const auto start = Clock::now();
  call();
  return Clock::now() - start;
}

// Whether `condition` holds within `limit`: the stand-in learns of a
// closed connection a little after the Client closed it.
bool eventually(const std::function<bool()>& condition, Clock::duration limit = 5s) {
  for (const auto end = Clock::now() + limit; !condition();) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs `work(t)` for each t below `count`, all on threads of their own at
// once; what went wrong: a false return or an exception, for each thread.
std::vector<std::string> problemsOnThreads(std::size_t count,
                                           const std::function<bool(std::size_t)>& work) {
  std::mutex mutex;
  std::vector<std::string> problems;
  const auto note = [&](std::size_t t, const std::string& what) {
    const std::lock_guard lock(mutex);
    problems.push_back("thread " + std::to_string(t) + ": " + what);
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      try {
        if (!work(t)) note(t, "wrong outcome");
      } catch (const std::exception& e) {
        note(t, e.what());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return problems;
}

// A single query and a batch: each runs its exchanges in the Client's own
// loop, and each must keep the limits.
const struct {
  const char* name;
  std::function<void(const Client&)> call;
} kBothCalls[] = {
    {"getLastRecord", [](const Client& c) { (void)c.getLastRecord(); }},
    {"getRecords", [](const Client& c) { (void)c.getRecords(chainStamps(4)); }},
};

class ClientContract : public ::testing::Test {
 protected:
  ClientContract() {
    for (const std::string& document : server.chain()) {
      chain_.push_back(*Net::Beacon::getRecord(document));
    }
  }
  void SetUp() override { beacon_test::useNoProxy(); }

  // The chain's record at `timeStamp`; none between records.
  std::optional<Record> recordAt(std::int64_t timeStamp) const {
    const std::int64_t offset = timeStamp - StandIn::kFirstTimeStamp;
    if (offset < 0 || offset % StandIn::kFrequency != 0) return std::nullopt;
    const auto index = static_cast<std::size_t>(offset / StandIn::kFrequency);
    if (index >= chain_.size()) return std::nullopt;
    return chain_[index];
  }

  // Whether `records` hold, each in its place, the records at `stamps`.
  ::testing::AssertionResult recordsMatch(const std::vector<std::optional<Record>>& records,
                                          std::span<const std::int64_t> stamps) const {
    if (records.size() != stamps.size()) {
      return ::testing::AssertionFailure()
             << records.size() << " records for " << stamps.size() << " time stamps";
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      const std::optional<Record> expected = recordAt(stamps[i]);
      if (records[i].has_value() != expected.has_value() ||
          (expected && !(*records[i] == *expected))) {
        return ::testing::AssertionFailure()
               << "at " << i << " (time stamp " << stamps[i] << "): "
               << (records[i] ? "not the record expected" : "no record");
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The time stamps the stand-in was asked for by the getCurrentRecord
  // path, in order of arrival.
  std::vector<std::int64_t> askedStamps() const {
    static constexpr std::string_view kPrefix = "GET /rest/record/";
    std::vector<std::int64_t> stamps;
    for (const std::string& line : server.requestLines()) {
      if (!line.starts_with(kPrefix)) continue;
      const std::string rest = line.substr(kPrefix.size());
      if (rest.empty() || !(rest[0] == '-' || (rest[0] >= '0' && rest[0] <= '9'))) continue;
      stamps.push_back(std::stoll(rest));
    }
    return stamps;
  }

  StandIn server{0, kChainLength};

 private:
  std::vector<Record> chain_;
};

// --- Options -------------------------------------------------------------

TEST(ClientOptionsCheck, AValueOutOfRangeIsRefusedByName) {
  const struct {
    const char* option;
    ClientOptions options;
  } refused[] = {
      {"maxConnections", {.maxConnections = 0}},
      {"maxConnections", {.maxConnections = -1}},
      {"threads", {.threads = -1}},
      {"connectTimeout", {.connectTimeout = 0ms}},
      {"connectTimeout", {.connectTimeout = -1ms}},
      {"stallTimeout", {.stallTimeout = 0ms}},
      {"stallTimeout", {.stallTimeout = -1000ms}},
      {"deadline", {.deadline = 0ms}},
      {"deadline", {.deadline = -1ms}},
      {"maxBodyBytes", {.maxBodyBytes = 0}},
      {"retries", {.retries = -1}},
      {"retryPause", {.retryPause = -1ms}},
      // A header of the attacker's making, or one cut short in libcurl.
      {"userAgent", {.userAgent = "a\r\nX: y"}},
      {"userAgent", {.userAgent = "a\nb"}},
      {"userAgent", {.userAgent = std::string("a\0b", 3)}},
      {"userAgent", {.userAgent = "a\x7f"}},
      {"proxy", {.proxy = "http://a\r\nb"}},
      {"proxy", {.proxy = std::string("http://a\0b", 10)}},
  };
  for (const auto& c : refused) {
    try {
      const Client client("http://127.0.0.1", c.options);
      ADD_FAILURE() << "took a bad " << c.option;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.option), std::string::npos)
          << c.option << ": " << e.what();
    }
  }

  const ClientOptions accepted[] = {
      {.maxConnections = 1},
      {.threads = 0},
      {.threads = 1},
      {.connectTimeout = 1ms, .stallTimeout = 1ms, .deadline = 1ms},
      {.maxBodyBytes = 1},
      {.retries = 0, .retryPause = 0ms},
      {.userAgent = ""},
      {.userAgent = "beacon-test/1.0 (contract; x86_64)"},
      {.proxy = "http://127.0.0.1:3128"},
  };
  for (const auto& options : accepted) {
    EXPECT_NO_THROW(Client("http://127.0.0.1", options));
  }
}

// --- Limits --------------------------------------------------------------

using ClientLimits = ClientContract;

TEST_F(ClientLimits, TheStallGuardEndsASilentExchange) {
  server.inject(Fault::silent);
  const Client client(server.baseUrl(), {.stallTimeout = 1000ms, .retries = 0});
  for (const auto& c : kBothCalls) {
    std::optional<FetchError> failure;
    const auto took = timeOf([&] { failure = failureOf([&] { c.call(client); }); });
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->kind(), Kind::timeout) << c.name << ": " << failure->what();
    EXPECT_GE(took, 900ms) << c.name;
    EXPECT_LT(took, 2500ms) << c.name;  // not the default's 30 s
  }
}

// A byte every 100 ms keeps the stall guard content, and every byte wakes
// the loop: only a deadline kept as a point in time, not a length waited
// anew after each wake, ends the exchange in time (the body would take
// minutes).
TEST_F(ClientLimits, TheDeadlineEndsATrickle) {
  server.inject(Fault::trickle, 100);
  const Client client(server.baseUrl(), {.deadline = 1500ms});
  for (const auto& c : kBothCalls) {
    std::optional<FetchError> failure;
    const auto took = timeOf([&] { failure = failureOf([&] { c.call(client); }); });
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->kind(), Kind::timeout) << c.name << ": " << failure->what();
    EXPECT_GE(took, 1400ms) << c.name;
    EXPECT_LT(took, 4000ms) << c.name;
  }
}

// The longest limits a caller can write mean no limit, not one that wraps
// round in libcurl's arithmetic and fails every exchange at once.
TEST_F(ClientLimits, TheLongestLimitsEndNoExchange) {
  constexpr auto kLongest = std::chrono::milliseconds::max();
  const ClientOptions longest[] = {
      {.connectTimeout = kLongest},
      {.stallTimeout = kLongest},
      {.deadline = kLongest},
      {.connectTimeout = kLongest, .stallTimeout = kLongest, .deadline = kLongest},
  };
  server.delayReplies(400);  // past libcurl's first checks of the speed
  for (const auto& options : longest) {
    const Client client(server.baseUrl(), options);
    for (const auto& c : kBothCalls) {
      EXPECT_NO_THROW(c.call(client))
          << c.name << ", limits " << options.connectTimeout.count() << "/"
          << options.stallTimeout.count() << "/" << options.deadline.count() << " ms";
    }
  }
}

TEST_F(ClientLimits, TheBodyCapTakesABodyOfItsSizeAndNoMore) {
  const auto [shortest, longest] = std::minmax_element(
      server.chain().begin(), server.chain().end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const auto stamps = chainStamps(4);
  const struct {
    std::size_t cap;
    bool taken;
  } cases[] = {{longest->size(), true}, {shortest->size() - 1, false}};
  for (const auto& c : cases) {
    const Client client(server.baseUrl(), {.maxBodyBytes = c.cap});
    if (c.taken) {
      EXPECT_TRUE(client.getLastRecord().has_value()) << c.cap;
      EXPECT_TRUE(recordsMatch(client.getRecords(stamps), stamps)) << c.cap;
      continue;
    }
    for (const auto& call : kBothCalls) {
      const auto failure = failureOf([&] { call.call(client); });
      ASSERT_TRUE(failure) << call.name;
      EXPECT_EQ(failure->kind(), Kind::tooLarge) << call.name << ": " << failure->what();
    }
  }
}

// --- Kinds of failure ----------------------------------------------------

TEST(ClientFailureKindNames, EachKindIsNamedAsWritten) {
  const struct {
    Kind kind;
    std::string_view name;
  } names[] = {{Kind::connect, "connect"},   {Kind::timeout, "timeout"},
               {Kind::tls, "tls"},           {Kind::tooLarge, "tooLarge"},
               {Kind::protocol, "protocol"}, {Kind::other, "other"}};
  for (const auto& n : names) EXPECT_EQ(kindName(n.kind), n.name);
}

using ClientFailureKinds = ClientContract;

// The time-outs' kind is in ClientLimits, where their timing is too.
TEST_F(ClientFailureKinds, EachFailureHasItsKind) {
  enum class Peer { faulty, closedPort, untrustedTls, plainToTls };
  const struct {
    const char* name;
    Peer peer;
    Fault fault;
    std::vector<Kind> kinds;  // any one of them
  } cases[] = {
      {"closeAtOnce", Peer::faulty, Fault::closeAtOnce, {Kind::connect}},
      {"resetMidHeaders", Peer::faulty, Fault::resetMidHeaders, {Kind::connect}},
      {"shortBody", Peer::faulty, Fault::shortBody, {Kind::connect}},
      {"brokenChunks", Peer::faulty, Fault::brokenChunks, {Kind::protocol}},
      {"notHttp", Peer::faulty, Fault::notHttp, {Kind::protocol}},
      {"endless", Peer::faulty, Fault::endless, {Kind::tooLarge}},
      {"longHeader", Peer::faulty, Fault::longHeader, {Kind::tooLarge}},
      {"closed port", Peer::closedPort, Fault::none, {Kind::connect}},
      {"untrusted certificate", Peer::untrustedTls, Fault::none, {Kind::tls}},
      // The TLS stand-in drops a request in plain text: either nothing came
      // back, or what came was no HTTP.
      {"http to a TLS port", Peer::plainToTls, Fault::none, {Kind::connect, Kind::protocol}},
  };
  const beacon_test::ClosedPort closed;
  StandIn tlsServer(beacon_test::StandInOptions{.tls = true});
  const auto baseFor = [&](Peer peer) {
    switch (peer) {
      case Peer::faulty: return server.baseUrl();
      case Peer::closedPort: return closed.url();
      case Peer::untrustedTls: return tlsServer.baseUrl();
      case Peer::plainToTls: break;
    }
    return "http://127.0.0.1:" + std::to_string(tlsServer.port());
  };
  const auto among = [](Kind kind, const std::vector<Kind>& kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  const std::vector<std::int64_t> stamps = chainStamps(2);
  for (const auto& c : cases) {
    server.inject(c.fault);
    // Short limits, so that a failure the Client misses fails the test
    // soon, as a time-out.
    const Client client(baseFor(c.peer), {.stallTimeout = 2000ms, .deadline = 5000ms});

    const auto single = failureOf([&] { (void)client.getLastRecord(); });
    ASSERT_TRUE(single) << c.name;
    EXPECT_TRUE(among(single->kind(), c.kinds))
        << c.name << ": " << kindName(single->kind()) << ", " << single->what();

    const auto batch = failureOf<BatchError>([&] { (void)client.getRecords(stamps); });
    ASSERT_TRUE(batch) << c.name;
    EXPECT_TRUE(among(batch->kind(), c.kinds))
        << c.name << ": " << kindName(batch->kind()) << ", " << batch->what();
    ASSERT_EQ(batch->failed().size(), stamps.size()) << c.name;
    EXPECT_EQ(batch->failed()[0].error.kind(), batch->kind()) << c.name;
    for (const auto& f : batch->failed()) {
      // A stamp left unasked after a lost connection is `other`.
      const bool unasked = stopsTheBatch(batch->kind()) && f.error.kind() == Kind::other;
      EXPECT_TRUE(f.error.kind() == batch->kind() || unasked)
          << c.name << " at " << f.index << ": " << kindName(f.error.kind());
    }
  }
}

// --- The batch's error ---------------------------------------------------

using ClientBatchError = ClientContract;

TEST_F(ClientBatchError, KeepsWhatArrivedAndListsWhatFailed) {
  // Each stamp once, the chain's records and some between them (404 pages).
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < kChainLength; ++i) {
    stamps.push_back(stampOf(i));
    if (i % 2 == 1) stamps.push_back(stampOf(i) + 1);
  }
  // One exchange at a time, each reply held back long enough for the
  // switcher to spoil the replies to the 5th to 8th requests alone.
  constexpr std::size_t kFirstSpoilt = 4, kSpoiltEnd = 8;
  server.delayReplies(50);
  const Client client(server.baseUrl(), {.maxConnections = 1, .threads = 1});
  std::atomic<bool> done{false};
  const auto awaitRequests = [&](std::size_t count) {
    return eventually([&] { return done || server.requestLines().size() >= count; }, 30s);
  };
  std::thread switcher([&] {
    awaitRequests(kFirstSpoilt);
    server.inject(Fault::longHeader);  // tooLarge: the batch goes on
    awaitRequests(kSpoiltEnd);
    server.inject(Fault::none);
  });
  std::optional<FetchError> caught;
  std::optional<BatchError> batch;
  try {
    (void)client.getRecords(stamps);
  } catch (const FetchError& e) {
    caught = e;
    if (const auto* b = dynamic_cast<const BatchError*>(&e)) batch = *b;
  }
  done = true;
  switcher.join();
  ASSERT_TRUE(caught) << "nothing thrown";
  ASSERT_TRUE(batch) << "a FetchError, not a BatchError: " << caught->what();

  const std::vector<std::int64_t> asked = askedStamps();
  ASSERT_EQ(asked.size(), stamps.size());
  const std::set<std::int64_t> spoilt(asked.begin() + kFirstSpoilt, asked.begin() + kSpoiltEnd);
  std::vector<std::size_t> expectedFailed;
  std::vector<std::optional<Record>> expectedRecords;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const bool failed = spoilt.contains(stamps[i]);
    if (failed) expectedFailed.push_back(i);
    expectedRecords.push_back(failed ? std::nullopt : recordAt(stamps[i]));
  }

  std::vector<std::size_t> failedIndexes;
  for (const auto& f : batch->failed()) {
    failedIndexes.push_back(f.index);
    EXPECT_EQ(f.error.kind(), Kind::tooLarge) << f.index << ": " << f.error.what();
  }
  EXPECT_EQ(failedIndexes, expectedFailed);
  ASSERT_EQ(batch->records().size(), stamps.size());
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    EXPECT_EQ(batch->records()[i].has_value(), expectedRecords[i].has_value()) << i;
    if (batch->records()[i] && expectedRecords[i]) {
      EXPECT_TRUE(*batch->records()[i] == *expectedRecords[i]) << i;
    }
  }
  ASSERT_FALSE(expectedFailed.empty());
  const std::string prefix =
      "beacon: time stamp " + std::to_string(stamps[expectedFailed[0]]) + ": ";
  EXPECT_TRUE(std::string_view(batch->what()).starts_with(prefix)) << batch->what();
  EXPECT_GT(std::string_view(batch->what()).size(), prefix.size()) << "no reason given";
  EXPECT_EQ(batch->kind(), Kind::tooLarge);
}

// --- A batch stops after a lost connection --------------------------------

using ClientFailFast = ClientContract;

TEST_F(ClientFailFast, NoStampIsAskedAfterAConnectionFails) {
  server.inject(Fault::closeAtOnce);
  constexpr int kConnections = 4;
  const Client client(server.baseUrl(), {.maxConnections = kConnections, .retries = 0});
  const auto stamps = distinctStamps(100);
  const auto batch = failureOf<BatchError>([&] { (void)client.getRecords(stamps); });
  ASSERT_TRUE(batch);

  const std::vector<std::int64_t> asked = askedStamps();
  // Those under way when the first failed, and maybe a few that left
  // before the news reached every thread.
  EXPECT_GE(asked.size(), 1u);
  EXPECT_LE(asked.size(), 2u * kConnections);
  const std::set<std::int64_t> askedSet(asked.begin(), asked.end());
  ASSERT_EQ(batch->failed().size(), stamps.size());
  std::string askedText;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const auto& f = batch->failed()[i];
    ASSERT_EQ(f.index, i);
    if (askedSet.contains(stamps[i])) {
      EXPECT_EQ(f.error.kind(), Kind::connect) << i << ": " << f.error.what();
      askedText = f.error.what();
    } else {
      EXPECT_EQ(f.error.kind(), Kind::other) << i << ": " << f.error.what();
      EXPECT_GT(std::string_view(f.error.what()).size(), 0u) << i;
    }
  }
  // The unasked say so, rather than pass on the failure of another.
  for (const auto& f : batch->failed()) {
    if (!askedSet.contains(stamps[f.index])) {
      EXPECT_NE(f.error.what(), askedText) << f.index;
      break;
    }
  }
  for (const auto& r : batch->records()) EXPECT_FALSE(r.has_value());
  EXPECT_EQ(batch->kind(), Kind::connect);
  EXPECT_TRUE(std::string_view(batch->what())
                  .starts_with("beacon: time stamp " + std::to_string(stamps[0]) + ": "))
      << batch->what();
}

// Without the stop, 64 stamps over 16 connections would take four stalls.
TEST_F(ClientFailFast, ASilentServiceEndsTheBatchInOneStall) {
  server.inject(Fault::silent);
  const Client client(server.baseUrl(),
                      {.maxConnections = 16, .stallTimeout = 1000ms, .retries = 0});
  const auto stamps = distinctStamps(64);
  std::optional<BatchError> batch;
  const auto took = timeOf([&] {
    batch = failureOf<BatchError>([&] { (void)client.getRecords(stamps); });
  });
  ASSERT_TRUE(batch);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(batch->kind(), Kind::timeout) << batch->what();
  EXPECT_EQ(batch->failed().size(), stamps.size());
  for (const auto& f : batch->failed()) {
    EXPECT_TRUE(f.error.kind() == Kind::timeout || f.error.kind() == Kind::other)
        << f.index << ": " << kindName(f.error.kind());
  }
  EXPECT_LE(askedStamps().size(), 32u);
}

// --- Retries ---------------------------------------------------------------

using ClientRetries = ClientContract;

// Only a failure before any reply is tried again, in a single query and in
// a batch alike.
TEST_F(ClientRetries, OnlyExchangesWithoutAReplyAreTriedAgain) {
  const struct {
    const char* name;
    std::function<void(StandIn&)> misbehave;
    std::size_t tries;
    std::optional<Kind> kind;  // none: the call returns
    bool record;               // what it then returns
  } cases[] = {
      {"closeAtOnce", [](StandIn& s) { s.inject(Fault::closeAtOnce); }, 3, Kind::connect, false},
      {"brokenChunks", [](StandIn& s) { s.inject(Fault::brokenChunks); }, 1, Kind::protocol, false},
      {"longHeader", [](StandIn& s) { s.inject(Fault::longHeader); }, 1, Kind::tooLarge, false},
      {"endless", [](StandIn& s) { s.inject(Fault::endless); }, 1, Kind::tooLarge, false},
      // A reply cut short, or held past the deadline, was a reply.
      {"shortBody", [](StandIn& s) { s.inject(Fault::shortBody); }, 1, Kind::connect, false},
      {"trickle", [](StandIn& s) { s.inject(Fault::trickle, 100); }, 1, Kind::timeout, false},
      {"404 page", [](StandIn& s) { s.serve(404, "<html><body>Not Found</body></html>"); }, 1,
       std::nullopt, false},
      {"a record with 500", [](StandIn& s) { s.serve(500, s.chain()[0]); }, 1, std::nullopt,
       true},
  };
  const std::vector<std::int64_t> one{stampOf(0)};
  for (const auto& c : cases) {
    StandIn fresh(0, kChainLength);
    c.misbehave(fresh);
    const Client client(fresh.baseUrl(),
                        {.deadline = 1000ms, .retries = 2, .retryPause = 10ms});

    if (c.kind) {
      const auto single = failureOf([&] { (void)client.getCurrentRecord(one[0]); });
      ASSERT_TRUE(single) << c.name;
      EXPECT_EQ(single->kind(), *c.kind) << c.name << ": " << single->what();
    } else {
      EXPECT_EQ(client.getCurrentRecord(one[0]).has_value(), c.record) << c.name;
    }
    EXPECT_EQ(fresh.requestLines().size(), c.tries) << c.name << ", a single query";

    if (c.kind) {
      const auto batch = failureOf<BatchError>([&] { (void)client.getRecords(one); });
      ASSERT_TRUE(batch) << c.name;
      ASSERT_EQ(batch->failed().size(), 1u) << c.name;
      EXPECT_EQ(batch->failed()[0].error.kind(), *c.kind) << c.name;
    } else {
      const auto records = client.getRecords(one);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].has_value(), c.record) << c.name;
    }
    EXPECT_EQ(fresh.requestLines().size(), 2 * c.tries) << c.name << ", a batch";
  }
}

TEST_F(ClientRetries, ATimeOutIsTriedAgain) {
  server.inject(Fault::silent);
  const Client client(server.baseUrl(),
                      {.stallTimeout = 1000ms, .retries = 1, .retryPause = 10ms});
  const auto failure = failureOf([&] { (void)client.getLastRecord(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::timeout) << failure->what();
  EXPECT_EQ(server.requestLines().size(), 2u);
}

TEST_F(ClientRetries, EachPauseIsTwiceTheOneBefore) {
  server.inject(Fault::closeAtOnce);
  const Client client(server.baseUrl(), {.retries = 4, .retryPause = 50ms});
  const auto took = timeOf([&] { (void)failureOf([&] { (void)client.getLastRecord(); }); });
  EXPECT_EQ(server.requestLines().size(), 5u);
  // 50, 100, 200 and 400 ms, give or take half each: at least 375 ms, where
  // four pauses that did not grow would take 300 at most.
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 3s);
}

// --- A reply's status --------------------------------------------------------

using ClientStatus = ClientContract;

// A reply that is no record fails the exchange unless its status is 2xx or
// 404; only 408, 429 and 5xx are tried again, after the pause a 429's or
// 503's Retry-After names, unless that is longer than allowed; a record is
// taken whatever the status.
TEST_F(ClientStatus, AReplyWithoutARecordCountsByItsStatus) {
  const std::string page = "<html><body>no</body></html>";
  // An HTTP date a second or two ahead.
  const auto soon = [] {
    const std::time_t t = std::time(nullptr) + 2;
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&t));
    return std::string(text);
  };
  const struct {
    const char* name;
    std::function<void(StandIn&)> misbehave;
    std::size_t tries;
    int status;        // of the failure; 0: the call returns
    bool record;       // what it then returns
    Clock::duration least;  // the pauses it took at least
  } cases[] = {
      {"429", [](StandIn& s) { s.refuse(1, 429); }, 3, 429, false, 0ms},
      {"500", [](StandIn& s) { s.refuse(1, 500); }, 3, 500, false, 0ms},
      {"503", [](StandIn& s) { s.refuse(1, 503); }, 3, 503, false, 0ms},
      {"408", [](StandIn& s) { s.refuse(1, 408); }, 3, 408, false, 0ms},
      {"429 with Retry-After", [](StandIn& s) { s.refuse(1, 429, "1"); }, 3, 429, false, 1800ms},
      {"503 with a Retry-After date", [&](StandIn& s) { s.refuse(1, 503, soon()); }, 3, 503,
       false, 900ms},
      {"429 asking for too long", [](StandIn& s) { s.refuse(1, 429, "61"); }, 1, 429, false, 0ms},
      // Seconds past any clock's range: too long, not a wrapped-round pause.
      {"503 asking for ages", [](StandIn& s) { s.refuse(1, 503, "110680449995505664"); }, 1,
       503, false, 0ms},
      {"503 asking for more than 64 bits",
       [](StandIn& s) { s.refuse(1, 503, "9223372036854775807"); }, 1, 503, false, 0ms},
      {"403", [](StandIn& s) { s.refuse(1, 403); }, 1, 403, false, 0ms},
      {"301", [&](StandIn& s) { s.serve(301, page); }, 1, 301, false, 0ms},
      {"every other one 503", [](StandIn& s) { s.refuse(2, 503); }, 1, 0, true, 0ms},
      {"404", [&](StandIn& s) { s.serve(404, page); }, 1, 0, false, 0ms},
      {"204", [](StandIn& s) { s.serve(204, ""); }, 1, 0, false, 0ms},
      {"200 without a record", [&](StandIn& s) { s.serve(200, page); }, 1, 0, false, 0ms},
      {"a record with 503", [](StandIn& s) { s.serve(503, s.chain()[0]); }, 1, 0, true, 0ms},
  };
  const std::vector<std::int64_t> one{stampOf(0)};
  for (const auto& c : cases) {
    StandIn fresh(0, kChainLength);
    const Client client(fresh.baseUrl(), {.retryPause = 10ms});  // two retries by default
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (batch ? ", a batch" : ", a single query"));
      c.misbehave(fresh);  // counting from here
      const std::size_t before = fresh.requestsReceived();
      const auto start = Clock::now();
      if (c.status != 0) {
        const auto failure = failureOf([&] {
          if (batch) {
            (void)client.getRecords(one);
          } else {
            (void)client.getCurrentRecord(one[0]);
          }
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::status) << failure->what();
        EXPECT_EQ(failure->httpStatus(), c.status) << failure->what();
        EXPECT_NE(std::string(failure->what()).find(std::to_string(c.status)), std::string::npos)
            << failure->what();
      } else {
        const auto record = batch ? client.getRecords(one)[0] : client.getCurrentRecord(one[0]);
        EXPECT_EQ(record.has_value(), c.record);
      }
      EXPECT_GE(Clock::now() - start, c.least);
      EXPECT_EQ(fresh.requestsReceived() - before, c.tries);
    }
  }
}

// While the service has asked for a pause, no call of the Client asks it.
TEST_F(ClientStatus, ARetryAfterHoldsEveryCall) {
  server.refuse(1, 503, "1");
  const Client client(server.baseUrl(), {.retries = 1});
  // Refused, then asked again after the pause, by when the service answers.
  std::thread first([&] { EXPECT_TRUE(client.getLastRecord()); });
  ASSERT_TRUE(eventually([&] { return server.requestsReceived() == 1; }));
  // Time for the refusal to reach the Client, which the stand-in counted
  // as a request as soon as it came.
  std::this_thread::sleep_for(250ms);
  server.serveChain();
  server.refuse(0);
  const auto start = Clock::now();
  EXPECT_TRUE(client.getCurrentRecord(stampOf(1)));  // waits out the pause
  EXPECT_GE(Clock::now() - start, 400ms);
  first.join();

  // A call that is not to try again fails at once, its pause left to the
  // calls after it.
  std::this_thread::sleep_for(1100ms);
  server.refuse(1, 503, "2");
  const Client once(server.baseUrl(), {.retries = 0});
  const std::size_t before = server.requestsReceived();
  const auto failed = timeOf([&] { EXPECT_THROW((void)once.getLastRecord(), FetchError); });
  EXPECT_LT(failed, 1s);
  EXPECT_EQ(server.requestsReceived() - before, 1u);
}

// A batch does not fail fast on a refusal, but a service that refuses
// reply after reply stops it, and it says so.
TEST_F(ClientStatus, RefusalsInARowStopABatch) {
  const auto stamps = distinctStamps(200);
  server.refuse(1, 429);
  const Client client(server.baseUrl(), {.maxConnections = 4, .retries = 0});
  const auto batch = failureOf<BatchError>([&] { (void)client.getRecords(stamps); });
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->kind(), Kind::status);
  EXPECT_EQ(batch->httpStatus(), 429);
  EXPECT_LE(server.requestsReceived(), 8u + 4u);
  EXPECT_EQ(batch->failed().size(), stamps.size());
  const std::string last = batch->failed().back().error.what();
  EXPECT_NE(last.find("8 replies in a row refused"), std::string::npos) << last;

  // One refusal in ten, not tried again: the batch goes on, and lists them.
  server.refuse(10, 503);
  const auto some = failureOf<BatchError>([&] { (void)client.getRecords(stamps); });
  ASSERT_TRUE(some);
  EXPECT_EQ(some->failed().size(), stamps.size() / 10);
  for (const auto& f : some->failed()) EXPECT_EQ(f.error.httpStatus(), 503);
}

// A walk reads a refusal as a failure, never as the end of the chain: tried
// again it goes on, and without retries it says how far it got.
TEST_F(ClientStatus, AWalkNeverEndsOnARefusal) {
  StandIn long_(0, 300);
  const std::int64_t last = long_.timeStamp(299);
  long_.refuse(50, 429, "1");
  const Client patient(long_.baseUrl());
  EXPECT_EQ(patient.getChain(stampOf(0), last).size(), 300u);

  // From part-way on, every reply is refused.
  const Client hasty(long_.baseUrl(), {.retries = 0});
  long_.delayReplies(5);
  for (const bool streaming : {false, true}) {
    long_.refuse(0);
    const std::size_t before = long_.requestsReceived();
    std::thread refuser([&] {
      eventually([&] { return long_.requestsReceived() >= before + 40; });
      long_.refuse(1, 500);
    });
    std::size_t handed = 0;
    const auto error = failureOf<Net::Beacon::WalkError>([&] {
      if (streaming) {
        (void)hasty.getChain(stampOf(0), last, [&](std::span<const Record> part) {
          handed += part.size();
          return true;
        });
      } else {
        handed = hasty.getChain(stampOf(0), last).size();
      }
    });
    refuser.join();
    ASSERT_TRUE(error) << streaming;
    EXPECT_EQ(error->kind(), Kind::status);
    EXPECT_EQ(error->httpStatus(), 500);
    ASSERT_TRUE(error->reached()) << error->what();
    EXPECT_LT(*error->reached(), last);
    if (!streaming) handed = error->chain().size();
    ASSERT_GT(handed, 0u);
    EXPECT_EQ(*error->reached(), long_.timeStamp(handed - 1));
    EXPECT_NE(std::string(error->what()).find(std::to_string(*error->reached())),
              std::string::npos)
        << error->what();
  }
}

// --- Stops ---------------------------------------------------------------------

using ClientStops = ClientContract;

// What a stop must not wait for, and how long it may take: a tenth of a
// second, and more under the sanitizers.
Clock::duration stopSlack() { return sanitized() ? 600ms : 250ms; }

// Requests a stop after `after` on a thread of its own, and runs `call`
// with its token; how long the call took after the request.
template <class Call>
Clock::duration stoppedAfter(Clock::duration after, Call&& call) {
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(after);
    source.request_stop();
  });
  const auto start = Clock::now();
  call(source.get_token());
  const auto took = Clock::now() - start;
  stopper.join();
  return took - after;
}

// Every blocking call heeds a stop at once, whatever it waits on, says so,
// and leaves the Client as usable as before, with no connection lost.
TEST_F(ClientStops, EveryCallHeedsAStopAtOnce) {
  const std::int64_t soon = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() +
                            3600;
  const struct {
    const char* name;
    std::function<void(StandIn&)> misbehave;
    ClientOptions options;
    bool holdTheConnection;  // another thread holds the only connection
    bool usableAtOnce;       // not when the service's pause holds every call
  } waits[] = {
      // The holder's stall guard ends its exchange well after the stop.
      {"a connection held by another call", [](StandIn& s) { s.inject(Fault::silent); },
       {.maxConnections = 1, .stallTimeout = 1000ms, .retries = 0}, true, true},
      {"a reply", [](StandIn& s) { s.inject(Fault::silent); }, {.stallTimeout = 5000ms}, false,
       true},
      {"a retry's pause", [](StandIn& s) { s.inject(Fault::closeAtOnce); },
       {.retries = 3, .retryPause = 5000ms}, false, true},
      {"a Retry-After", [](StandIn& s) { s.refuse(1, 503, "30"); }, {.retries = 3}, false,
       false},
  };
  const struct {
    const char* name;
    std::function<void(const Client&, std::stop_token)> call;
  } calls[] = {
      {"getLastRecord",
       [](const Client& c, std::stop_token t) {
         EXPECT_THROW((void)c.getLastRecord(t), Net::Beacon::Stopped);
       }},
      {"getCurrentRecord",
       [](const Client& c, std::stop_token t) {
         EXPECT_THROW((void)c.getCurrentRecord(stampOf(1), t), Net::Beacon::Stopped);
       }},
      {"getRecords",
       [](const Client& c, std::stop_token t) {
         try {
           (void)c.getRecords(chainStamps(40), t);
           ADD_FAILURE() << "not stopped";
         } catch (const Net::Beacon::Stopped& e) {
           EXPECT_EQ(e.records().size(), 40u);
         }
       }},
      {"getChain",
       [](const Client& c, std::stop_token t) {
         EXPECT_THROW((void)c.getChain(stampOf(0), stampOf(7), t), Net::Beacon::Stopped);
       }},
      {"waitForRecord",
       [soon](const Client& c, std::stop_token t) {
         EXPECT_FALSE(c.waitForRecord(soon - 3600, 60s, t));
       }},
      {"Watch::next",
       [](const Client& c, std::stop_token t) {
         Net::Beacon::Watch watch = c.watch(stampOf(0));
         EXPECT_FALSE(watch.next(t));
       }},
  };
  for (const auto& w : waits) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " waiting for " + w.name);
      StandIn fresh(0, kChainLength);
      w.misbehave(fresh);
      const Client client(fresh.baseUrl(), w.options);
      std::thread holder;
      if (w.holdTheConnection) {
        holder = std::thread([&] { EXPECT_THROW((void)client.getLastRecord(), FetchError); });
        ASSERT_TRUE(eventually([&] { return fresh.requestsReceived() == 1; }));
      }
      const auto late = stoppedAfter(300ms, [&](std::stop_token t) { c.call(client, t); });
      EXPECT_LT(late, stopSlack()) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
      // Usable as before, with its connections: the held one comes back.
      fresh.inject(Fault::none);
      fresh.refuse(0);
      fresh.serveChain();
      if (holder.joinable()) holder.join();
      if (w.usableAtOnce) {
        EXPECT_TRUE(client.getCurrentRecord(stampOf(2)));
      }
    }
  }
}

// A long walk stopped part-way says how far it got, and keeps what it had.
TEST_F(ClientStops, AStoppedWalkKeepsWhatItHad) {
  StandIn long_(0, 2000);
  long_.delayReplies(20);
  const Client client(long_.baseUrl());
  for (const bool streaming : {false, true}) {
    std::optional<Net::Beacon::Stopped> stopped;
    std::size_t handed = 0;
    const auto late = stoppedAfter(500ms, [&](std::stop_token t) {
      try {
        if (streaming) {
          (void)client.getChain(long_.timeStamp(0), long_.timeStamp(1999),
                                [&](std::span<const Record> part) {
                                  handed += part.size();
                                  return true;
                                },
                                t);
        } else {
          (void)client.getChain(long_.timeStamp(0), long_.timeStamp(1999), t);
        }
      } catch (const Net::Beacon::Stopped& e) {
        stopped = e;
      }
    });
    ASSERT_TRUE(stopped) << streaming;
    EXPECT_LT(late, stopSlack());
    if (!streaming) handed = stopped->chain().size();
    ASSERT_GT(handed, 0u);
    ASSERT_LT(handed, 2000u);
    EXPECT_EQ(stopped->reached(), long_.timeStamp(handed - 1));
    if (!streaming) {
      for (std::size_t i = 0; i < handed; ++i) {
        EXPECT_EQ(stopped->chain()[i].timeStamp(), long_.timeStamp(i)) << i;
      }
    }
  }
}

// --- Connections -----------------------------------------------------------

using ClientConnections = ClientContract;

TEST_F(ClientConnections, BatchesAndQueriesOnManyThreadsShareTheCap) {
  server.delayReplies(2);  // so that the calls overlap
  const Client client(server.baseUrl(), {.maxConnections = 6});
  const auto stamps = chainStamps(64);
  const auto problems = problemsOnThreads(16, [&](std::size_t t) {
    if (t % 2 == 0) return static_cast<bool>(recordsMatch(client.getRecords(stamps), stamps));
    for (std::size_t i = 0; i < 16; ++i) {
      const std::int64_t stamp = stampOf((t + i) % kChainLength);
      const auto r = client.getCurrentRecord(stamp);
      if (!r || !(*r == *recordAt(stamp))) return false;
    }
    return true;
  });
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_LE(server.mostConnectionsAtOnce(), 6u);
}

TEST_F(ClientConnections, ManyThreadsWaitForTwoConnections) {
  server.delayReplies(2);
  const Client client(server.baseUrl(), {.maxConnections = 2});
  const std::optional<Record> last = recordAt(stampOf(kChainLength - 1));
  const auto problems = problemsOnThreads(32, [&](std::size_t) {
    const auto r = client.getLastRecord();
    return r && *r == *last;
  });
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_LE(server.mostConnectionsAtOnce(), 2u);
}

TEST_F(ClientConnections, ThePoolStaysWithinTheCapAfterABurst) {
  server.delayReplies(1);
  server.recordRequestLines(false);
  constexpr std::size_t kConnections = 8;
  const Client client(server.baseUrl(), {.maxConnections = static_cast<int>(kConnections)});
  const auto stamps = chainStamps(64);
  const std::size_t descriptorsBefore = beacon_test::openDescriptors();
  const auto burst = [&] {
    const auto problems = problemsOnThreads(32, [&](std::size_t) {
      return static_cast<bool>(recordsMatch(client.getRecords(stamps), stamps));
    });
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_TRUE(eventually([&] { return server.connectionsOpen() <= kConnections; }))
        << server.connectionsOpen() << " open";
  };
  burst();
  // Five for each kept connection: the Client's socket and its channel's
  // two wake-up descriptors (libcurl makes a pair for every multi handle),
  // the stand-in's socket and its wake-up descriptor; and a few for
  // libcurl's own use.
  const std::size_t afterOne = beacon_test::openDescriptors();
  EXPECT_LE(afterOne, descriptorsBefore + 5 * kConnections + 8);
  burst();
  EXPECT_LE(beacon_test::openDescriptors(), afterOne);
}

TEST_F(ClientConnections, AQueryBetweenBatchesOpensNone) {
  server.delayReplies(2);
  const Client client(server.baseUrl(), {.maxConnections = 4, .threads = 1});
  const auto stamps = chainStamps(32);
  ASSERT_TRUE(recordsMatch(client.getRecords(stamps), stamps));
  const std::size_t opened = server.connectionsAccepted();
  EXPECT_LE(opened, 4u);
  for (std::size_t round = 0; round < 4; ++round) {
    const auto r = client.getCurrentRecord(stampOf(round));
    EXPECT_TRUE(r && *r == *recordAt(stampOf(round))) << round;
    EXPECT_TRUE(recordsMatch(client.getRecords(stamps), stamps)) << round;
  }
  EXPECT_EQ(server.connectionsAccepted(), opened);
}

// With no retries asked for: the replacing is the Client's own.
TEST_F(ClientConnections, ConnectionsTheServerDropsAreReplacedUnseen) {
  server.inject(Fault::closeSometimes);
  server.recordRequestLines(false);
  const Client client(server.baseUrl(), {.retries = 0});
  const std::size_t calls = sanitized() ? 500 : 2000;
  for (std::size_t i = 0; i < calls; ++i) {
    const std::int64_t stamp = stampOf(i % kChainLength);
    std::optional<Record> r;
    ASSERT_NO_THROW(r = client.getCurrentRecord(stamp)) << i;
    ASSERT_TRUE(r && *r == *recordAt(stamp)) << i;
  }
  EXPECT_GT(server.connectionsAccepted(), 1u) << "the fault closed none";

  const auto stamps = chainStamps(sanitized() ? 1000 : 5000);
  std::vector<std::optional<Record>> records;
  ASSERT_NO_THROW(records = client.getRecords(stamps));
  EXPECT_TRUE(recordsMatch(records, stamps));
}

// Each connection's first reply is followed by another record's, unasked:
// taken for the next reply, it would answer the next query wrongly.
// A stray reply sent with the client's own is libcurl's to find; one that
// comes later waits on the kept connection for the next request, where only
// the Client's own look can find it. (Later by enough that the Client has
// read its own reply by then: bytes that come while it reads over TLS may
// be taken into libcurl's buffers, out of sight.)
TEST_F(ClientConnections, AReplyThatCameUnaskedIsNoAnswer) {
  server.inject(Fault::extraReply, 0);
  const Client client(server.baseUrl());
  for (std::size_t i = 0; i < 200; ++i) {
    const std::int64_t stamp = stampOf(i % kChainLength);
    const auto r = client.getCurrentRecord(stamp);
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->timeStamp(), stamp) << i;
    EXPECT_TRUE(*r == *recordAt(stamp)) << i;
  }
  const auto stamps = chainStamps(200);
  EXPECT_TRUE(recordsMatch(client.getRecords(stamps), stamps));

  StandIn tls(beacon_test::StandInOptions{.tls = true});
  const Client overTls(tls.baseUrl(), {.caFile = tls.caFile()});
  for (StandIn* s : {&server, &tls}) s->inject(Fault::extraReply, 30);
  for (const Client* c : {&client, &overTls}) {
    for (std::size_t i = 0; i < 10; ++i) {
      const std::int64_t stamp = stampOf(i % kChainLength);
      const auto r = c->getCurrentRecord(stamp);
      ASSERT_TRUE(r) << c->base() << " " << i;
      ASSERT_EQ(r->timeStamp(), stamp) << c->base() << " " << i;
      // Time for the stray one to arrive before the next request.
      std::this_thread::sleep_for(80ms);
    }
  }
}

// An answer that did not fit is never kept, whatever becomes of the
// question asked again.
TEST_F(ClientConnections, AnAnswerThatDidNotFitIsNotKept) {
  server.serve(200, server.chain()[3]);
  server.refuse(2, 500);  // the second ask of each
  const Client client(server.baseUrl(), {.retries = 0});
  const std::vector<std::int64_t> one{stampOf(0)};
  const auto batch = failureOf<BatchError>([&] { (void)client.getRecords(one); });
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->httpStatus(), 500);
  ASSERT_EQ(batch->records().size(), 1u);
  EXPECT_FALSE(batch->records()[0]);
}

// A stray reply after every reply, from 0 to 50 ms later, often comes in
// after the next request went: the answer does not fit, so it is asked
// again on a new connection. No wrong record comes back, and no walk skips.
TEST_F(ClientConnections, AStrayReplyAfterEachIsNeverAnAnswer) {
  StandIn strays(0, 300);
  strays.inject(Fault::strayReplies, 50);
  const Client client(strays.baseUrl());
  for (std::size_t i = 0; i < 300; ++i) {
    const std::int64_t stamp = strays.timeStamp(i);
    const auto r = client.getCurrentRecord(stamp);
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->timeStamp(), stamp) << i;
  }
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < 600; ++i) stamps.push_back(strays.timeStamp(i % 300));
  const auto records = client.getRecords(stamps);
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    ASSERT_TRUE(records[i] && records[i]->timeStamp() == stamps[i]) << i;
  }
  const auto chain = client.getChain(strays.timeStamp(0), strays.timeStamp(299));
  ASSERT_EQ(chain.size(), 300u);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].timeStamp(), strays.timeStamp(i)) << i;
  }
}

// --- Memory ----------------------------------------------------------------

// Bytes in chunks malloc has handed out and not had back, as the load test
// counts them: free memory kept in the arenas does not count.
std::size_t liveHeapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

using ClientMemory = ClientContract;

// Each failed body filled its 1 MiB: kept per connection, or until the
// batch ends, eight connections would hold 8 MiB.
TEST_F(ClientMemory, AFailedBodyIsLetGoAtOnce) {
  if (sanitized()) GTEST_SKIP() << "sanitizers hold freed memory back and count it on their own";
  server.inject(Fault::endless);
  server.recordRequestLines(false);
  const Client client(server.baseUrl(), {.maxConnections = 8, .maxBodyBytes = 1u << 20});
  const auto stamps = chainStamps(16);
  const auto burst = [&] {
    return problemsOnThreads(8, [&](std::size_t) {
      try {
        (void)client.getRecords(stamps);
      } catch (const BatchError& e) {
        return e.kind() == Kind::tooLarge && e.failed().size() == stamps.size();
      }
      return false;
    });
  };
  // The stand-in's threads let go of what they sent once the Client hangs up.
  const auto settle = [&] { (void)eventually([&] { return server.connectionsOpen() == 0; }); };

  ASSERT_EQ(burst(), std::vector<std::string>{});  // lazily made state comes first
  settle();
  const std::size_t before = liveHeapBytes();
  for (int round = 0; round < 3; ++round) EXPECT_EQ(burst(), std::vector<std::string>{});
  settle();
  const long long growth =
      static_cast<long long>(liveHeapBytes()) - static_cast<long long>(before);
  EXPECT_LT(growth, 2 << 20) << "live heap " << before << " -> " << liveHeapBytes();
}

// The cap is a bound, not a size: a Client that may open very many
// connections holds nothing for them before it opens them.
TEST_F(ClientMemory, AHugeCapReservesNothing) {
  if (sanitized()) GTEST_SKIP() << "sanitizers count the heap on their own";
  const std::size_t before = liveHeapBytes();
  const Client client(server.baseUrl(), {.maxConnections = std::numeric_limits<int>::max()});
  const long long growth =
      static_cast<long long>(liveHeapBytes()) - static_cast<long long>(before);
  EXPECT_LT(growth, 1 << 20) << "live heap " << before << " -> " << liveHeapBytes();
  const auto stamps = chainStamps(4);
  EXPECT_TRUE(recordsMatch(client.getRecords(stamps), stamps));
}

}  // namespace
