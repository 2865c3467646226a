// The hook of ClientOptions: what it is told, in what order and on which
// thread; what it throws ends the call that ran it, and only that call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "support/ports.hpp"
#include "support/stop_after.hpp"

namespace {

using namespace std::chrono_literals;
using beacon_test::StandIn;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::Event;
using Net::Beacon::FetchError;
using Net::Beacon::Record;
using Kind = Event::Kind;

// An event as kept after the hook's call.
struct Seen {
  Kind kind;
  std::string base;
  std::string path;
  int httpStatus;
  std::optional<FetchError::Kind> failure;
  std::chrono::milliseconds pause;
  int attempt;
  std::int64_t from;
  std::int64_t to;
  std::chrono::milliseconds ahead;
  std::thread::id thread;
};

// Keeps every event, from any thread.
class Events {
 public:
  std::function<void(const Event&)> hook() {
    return [this](const Event& e) {
      const std::lock_guard lock(mutex_);
      seen_.push_back({e.kind, std::string(e.base), std::string(e.path), e.httpStatus, e.failure,
                       e.pause, e.attempt, e.from, e.to, e.ahead, std::this_thread::get_id()});
    };
  }
  std::vector<Seen> seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

std::string path(std::int64_t ts) { return "/rest/record/" + std::to_string(ts); }

class ClientEvents : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }
  StandIn server;
  Events events;
};

// Each exchange's end, then what follows from it: the next base at once, a
// retry after its pause, a Retry-After's hold.
TEST_F(ClientEvents, EachExchangeRetryAndPauseInOrder) {
  const beacon_test::ClosedPort dead;
  const std::int64_t ts = server.timeStamp(1);
  {
    const Client client({dead.url(), server.baseUrl()}, {.onEvent = events.hook()});
    ASSERT_TRUE(client.getCurrentRecord(ts));
    const std::vector<Seen> seen = events.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Kind::exchange);
    EXPECT_EQ(seen[0].base, dead.url());
    EXPECT_EQ(seen[0].path, path(ts));
    EXPECT_EQ(seen[0].httpStatus, 0);
    EXPECT_EQ(seen[0].failure, FetchError::Kind::connect);
    EXPECT_EQ(seen[1].kind, Kind::retry);
    EXPECT_EQ(seen[1].base, server.baseUrl());
    EXPECT_EQ(seen[1].pause, 0ms);
    EXPECT_EQ(seen[2].kind, Kind::exchange);
    EXPECT_EQ(seen[2].base, server.baseUrl());
    EXPECT_EQ(seen[2].httpStatus, 200);
    EXPECT_FALSE(seen[2].failure);
  }

  // One base, refusing: the hold it asks for, and the retry after it.
  Events refusals;
  server.refuse(1, 503, "1");
  const Client client(server.baseUrl(), {.retries = 1, .onEvent = refusals.hook()});
  EXPECT_THROW((void)client.getLastRecord(), FetchError);
  const std::vector<Seen> seen = refusals.seen();
  const Kind order[] = {Kind::exchange, Kind::hold, Kind::retry, Kind::exchange, Kind::hold};
  ASSERT_EQ(seen.size(), std::size(order));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].kind, order[i]) << i;
    EXPECT_EQ(seen[i].base, server.baseUrl()) << i;
  }
  EXPECT_EQ(seen[0].httpStatus, 503);
  EXPECT_EQ(seen[0].failure, FetchError::Kind::status);
  EXPECT_EQ(seen[0].path, "/rest/record/last");
  EXPECT_EQ(seen[1].pause, 1000ms);
  EXPECT_EQ(seen[2].pause, 1000ms);
  EXPECT_EQ(seen[2].attempt, 1);
  // Every one on the calling thread.
  for (const Seen& s : seen) EXPECT_EQ(s.thread, std::this_thread::get_id());

  // Retries without a Retry-After: pauses that double.
  Events failures;
  server.refuse(1, 500);
  const Client patient(server.baseUrl(),
                       {.retries = 2, .retryPause = 20ms, .onEvent = failures.hook()});
  EXPECT_THROW((void)patient.getLastRecord(), FetchError);
  std::vector<Seen> retries;
  for (const Seen& s : failures.seen()) {
    if (s.kind == Kind::retry) retries.push_back(s);
  }
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[0].attempt, 1);
  EXPECT_GE(retries[0].pause, 20ms);
  EXPECT_LE(retries[0].pause, 30ms);
  EXPECT_EQ(retries[1].attempt, 2);
  EXPECT_GE(retries[1].pause, 40ms);
  EXPECT_LE(retries[1].pause, 60ms);
}

// A batch spread over threads tells the hook on each thread that did an
// exchange, every exchange once, and nothing after it returns.
TEST_F(ClientEvents, OnTheThreadThatDidTheWork) {
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < 256; ++i) stamps.push_back(server.timeStamp(static_cast<std::size_t>(i % 8)));
  const Client client(server.baseUrl(),
                      {.maxConnections = 8, .threads = 4, .onEvent = events.hook()});
  const auto records = client.getRecords(stamps);
  const std::vector<Seen> seen = events.seen();
  std::set<std::thread::id> threads;
  for (const Seen& s : seen) {
    EXPECT_EQ(s.kind, Kind::exchange);
    EXPECT_EQ(s.httpStatus, 200);
    threads.insert(s.thread);
  }
  EXPECT_EQ(seen.size(), stamps.size());
  EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "none on the calling thread";
  EXPECT_GT(threads.size(), 1u);
  EXPECT_LE(threads.size(), 4u);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events.seen().size(), seen.size());
}

// A watch tells of its clock, its catch-up and a stale answer, in the
// order it meets them.
TEST_F(ClientEvents, AWatchsClockCatchUpAndStaleAnswers) {
  const Client client(server.baseUrl(), {.onEvent = events.hook()});
  Net::Beacon::Watch watch = client.watch(server.timeStamp(0));
  {
    const beacon_test::StopAfter limit(10s);
    for (std::size_t i = 1; i < 8; ++i) {
      const std::optional<Record> record = watch.next(limit.token());
      ASSERT_TRUE(record);
      EXPECT_EQ(record->timeStamp(), server.timeStamp(i));
    }
  }
  server.staleFor(1h);
  const beacon_test::StopAfter limit(2s);
  EXPECT_FALSE(watch.next(limit.token()));
  std::vector<Seen> told;
  for (const Seen& s : events.seen()) {
    if (s.kind != Kind::exchange) told.push_back(s);
  }
  ASSERT_GE(told.size(), 3u);
  // The stand-in's chain lies in the past of any clock this runs under: the
  // timeline, anchored on its newest record, is behind.
  EXPECT_EQ(told[0].kind, Kind::clock);
  EXPECT_LT(told[0].ahead, 0ms);
  ASSERT_TRUE(watch.timelineAhead());
  EXPECT_LT(*watch.timelineAhead(), 0ms);
  EXPECT_EQ(told[1].kind, Kind::catchUp);
  EXPECT_EQ(told[1].from, server.timeStamp(0) + 1);
  EXPECT_GE(told[1].to, server.timeStamp(7));
  EXPECT_EQ(told[2].kind, Kind::stale);
  EXPECT_EQ(told[2].from, server.timeStamp(7));
  EXPECT_EQ(told[2].to, server.timeStamp(7));
}

// What the hook throws, a FetchError among them, ends the call that ran it
// as it was thrown: no retry, no walk's error, no watch asking again; the
// Client then answers as before.
TEST_F(ClientEvents, WhatTheHookThrowsEndsTheCall) {
  std::atomic<bool> throwing{true};
  std::atomic<int> calls{0};
  const Client client(server.baseUrl(),
                      {.maxConnections = 8,
                       .threads = 4,
                       .onEvent = [&](const Event& e) {
                         ++calls;
                         if (throwing && e.kind == Kind::exchange) {
                           throw FetchError("from the hook");
                         }
                       }});
  const std::int64_t first = server.timeStamp(0);
  const std::int64_t last = server.timeStamp(7);
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < 64; ++i) stamps.push_back(server.timeStamp(static_cast<std::size_t>(i % 8)));
  // One watch for both calls: it too stays usable.
  Net::Beacon::Watch watch = client.watch(first);
  const struct {
    const char* name;
    std::function<void()> call;
  } calls_[] = {
      {"getLastRecord", [&] { (void)client.getLastRecord(); }},
      {"getNextRecord", [&] { (void)client.getNextRecord(first); }},
      {"getRecords", [&] { (void)client.getRecords(stamps); }},
      {"getChain", [&] { (void)client.getChain(first, last); }},
      {"getChain to a sink",
       [&] { (void)client.getChain(first, last, [](std::span<const Record>) { return true; }); }},
      {"waitForRecord", [&] { (void)client.waitForRecord(last, 10s); }},
      {"Watch::next",
       [&] {
         const beacon_test::StopAfter limit(5s);
         const std::optional<Record> record = watch.next(limit.token());
         if (!throwing) {
           ASSERT_TRUE(record);
           EXPECT_EQ(record->timeStamp(), server.timeStamp(1));
         }
       }},
  };
  for (const auto& c : calls_) {
    SCOPED_TRACE(c.name);
    throwing = true;
    try {
      c.call();
      ADD_FAILURE() << "returned";
    } catch (const Net::Beacon::WalkError& e) {
      ADD_FAILURE() << "a walk's error: " << e.what();
    } catch (const FetchError& e) {
      EXPECT_STREQ(e.what(), "from the hook");
    }
    throwing = false;
    EXPECT_NO_THROW(c.call());
  }
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
