// Memory running out in the middle of a Client call: the call throws
// (std::bad_alloc, or FetchError where libcurl reports it as a failed
// transfer, a BatchError from a batch) or succeeds, and the same Client goes on working, with every
// connection place and descriptor it had. Each allocation of the calling
// thread in turn is made to fail: the program's operator new, libcurl's
// (handed to curl_global_init_mem before anything else reaches libcurl)
// and pugixml's; OpenSSL's own are left alone.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "support/descriptors.hpp"

namespace {

// The switch, one per thread, so that the stand-in's threads never fail.
// Trivial, so that reaching it needs no allocation of its own.
struct Switch {
  bool armed = false;
  bool everyOneAfter = false;  // once tripped, fail all until disarmed
  bool tripped = false;
  std::size_t left = 0;        // allocations until the one that fails
  std::size_t counted = 0;     // allocations while armed
  std::size_t byLibcurl = 0;   // of those, libcurl's
};
thread_local constinit Switch theSwitch;

bool failsNow() noexcept {
  Switch& s = theSwitch;
  if (!s.armed) return false;
  ++s.counted;
  if (s.tripped) return s.everyOneAfter;
  if (--s.left == 0) {
    s.tripped = true;
    return true;
  }
  return false;
}

bool libcurlFailsNow() noexcept {
  if (theSwitch.armed) ++theSwitch.byLibcurl;
  return failsNow();
}

void* curlMalloc(std::size_t size) { return libcurlFailsNow() ? nullptr : std::malloc(size); }
void curlFree(void* p) { std::free(p); }
void* curlRealloc(void* p, std::size_t size) {
  return libcurlFailsNow() ? nullptr : std::realloc(p, size);
}
char* curlStrdup(const char* s) { return libcurlFailsNow() ? nullptr : ::strdup(s); }
void* curlCalloc(std::size_t count, std::size_t size) {
  return libcurlFailsNow() ? nullptr : std::calloc(count, size);
}

void* pugiAllocate(std::size_t size) { return failsNow() ? nullptr : std::malloc(size); }
void pugiFree(void* p) { std::free(p); }

void* allocate(std::size_t size) {
  if (failsNow()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t alignment) {
  if (failsNow()) throw std::bad_alloc();
  void* p = nullptr;
  const auto a = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  if (::posix_memalign(&p, a, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept {
  return operator new(size, a, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using beacon_test::StandIn;
using Net::Beacon::BatchError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::Record;
using namespace std::chrono_literals;

// What armed the switch for one call, and what the call did.
struct Armed {
  bool tripped;
  std::size_t counted;
  std::size_t byLibcurl;
  std::exception_ptr error;  // none: the call returned
};

// Runs `body` with the `n`-th allocation from now failing (and, with
// `everyOneAfter`, all after it too). Nothing else allocates while armed:
// the error is only kept, and looked at once disarmed.
template <class Body>
Armed underSwitch(std::size_t n, bool everyOneAfter, Body&& body) {
  theSwitch = Switch{true, everyOneAfter, false, n, 0, 0};
  std::exception_ptr error;
  try {
    body();
  } catch (...) {
    error = std::current_exception();
  }
  const Switch s = theSwitch;
  theSwitch = Switch{};
  return {s.tripped, s.counted, s.byLibcurl, error};
}

// Ends the program, naming the round, when one hangs: a lost connection
// place leaves a call waiting for ever.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void expect(const std::string& round, std::chrono::seconds limit) {
    {
      std::lock_guard lock(mutex_);
      round_ = round;
      until_ = std::chrono::steady_clock::now() + limit;
    }
    changed_.notify_one();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    until_.reset();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (!until_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, *until_) == std::cv_status::timeout && until_ &&
                 std::chrono::steady_clock::now() >= *until_) {
        std::fprintf(stderr, "out of memory: %s hangs\n", round_.c_str());
        std::abort();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string round_;
  std::optional<std::chrono::steady_clock::time_point> until_;
  bool done_ = false;
  std::thread thread_;
};

// The stand-in closes its end of a connection the client dropped only when
// its thread notices, so counts are read again for a while.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

enum class Call { single, batch, watch };
enum class Start {
  fresh,      // the Client's first call: channels made, connections opened
  warm,       // a later one, on the connections kept
  reconnect,  // a later one, after the server closed them: handles set up again
};
enum class Failing { once, fromThenOn };
enum class Scheme { http, https };

using Sweep = std::tuple<Call, Start, Failing, Scheme>;

constexpr std::size_t kConnections = 2;

// A watch is swept with a checking Client, which keeps a copy of each
// record it gives, to link the next to.
ClientOptions sweepOptions(const StandIn& server, Call call) {
  ClientOptions options;
  if (call == Call::watch) options.key = Net::Beacon::PublicKey::fromPem(server.publicKeyPem());
  options.maxConnections = static_cast<int>(kConnections);
  options.threads = 1;  // every allocation on the calling thread
  // The User-Agent and the CA file: copies libcurl makes whenever a handle
  // is set up.
  options.userAgent = "beacon-out-of-memory";
  if (server.baseUrl().starts_with("https:")) options.caFile = server.caFile();
  // Were a failed allocation reported as a failed connection, the retry's
  // bookkeeping would be swept too.
  options.retries = 1;
  options.retryPause = 1ms;
  // An exchange that stalls ends as a time-out, which the sweep reports,
  // rather than holding it.
  options.connectTimeout = 10s;
  options.stallTimeout = 10s;
  options.deadline = 20s;
  return options;
}

class OutOfMemory : public ::testing::TestWithParam<Sweep> {
 protected:
  void SetUp() override {
    beacon_test::useNoProxy();
    server.recordRequestLines(false);
    if (std::get<Start>(GetParam()) == Start::reconnect) {
      server.inject(beacon_test::Fault::closeAfterReply);
    }
    for (const std::string& document : server.chain()) {
      chain.push_back(*Net::Beacon::getRecord(document));
    }
    // The batch: records in another order than the chain's, and a stamp
    // with no record (between two, or before the first of a chain a
    // second apart), whose reply is a 404 page; as many as two connections
    // take in whole rounds.
    for (const std::size_t i : {5u, 1u, 6u}) {
      stamps.push_back(server.timeStamp(i));
      expected.push_back(chain[i]);
    }
    stamps.push_back(std::get<Call>(GetParam()) == Call::watch ? server.timeStamp(0) - 1
                                                               : server.timeStamp(2) + 1);
    expected.push_back(std::nullopt);
    // One-time state (libcurl's, the stand-in's threads) before anything
    // is counted.
    {
      const Client first(server.baseUrl(), sweepOptions(server, std::get<Call>(GetParam())));
      ASSERT_TRUE(rightRecords(first.getRecords(stamps)));
    }
    ASSERT_TRUE(eventually([&] { return server.connectionsOpen() == 0; }));
    ASSERT_TRUE(eventually([&] {
      descriptorsAtStart = beacon_test::openDescriptors();
      std::this_thread::sleep_for(20ms);
      return beacon_test::openDescriptors() == descriptorsAtStart;
    }));
  }

  bool rightRecords(std::span<const std::optional<Record>> records) const {
    if (records.size() != expected.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].has_value() != expected[i].has_value()) return false;
      if (records[i] && !(*records[i] == *expected[i])) return false;
    }
    return true;
  }

  // The call swept, its result checked once disarmed. The watch's is its
  // first `next()`, which anchors it and walks to the records after the
  // sixth (the two last of the chain).
  struct Attempt {
    std::optional<Record> single;
    std::vector<std::optional<Record>> batch;
    std::optional<Net::Beacon::Watch> watch;
  };
  void make(Call call, const Client& client, Attempt& into) const {
    if (call == Call::single) {
      into.single = client.getCurrentRecord(stamps[0]);
    } else if (call == Call::batch) {
      into.batch = client.getRecords(stamps);
    } else {
      into.watch.emplace(client.watch(stamps[0]));
      into.single = into.watch->next();
    }
  }
  bool right(Call call, const Attempt& got) const {
    if (call == Call::batch) return rightRecords(got.batch);
    return got.single && *got.single == chain[call == Call::single ? 5 : 6];
  }
  // What a watch has not given, the next calls give, each record once: a
  // record is never lost to a call that ran out of memory. Empty when so.
  std::string watchGoesOn(Attempt& got) const {
    if (!got.watch) return "";
    std::vector<Record> given;
    if (got.single) given.push_back(*got.single);
    try {
      while (given.size() < 2) {
        const std::optional<Record> record = got.watch->next();
        if (!record) return "the watch stopped";
        given.push_back(*record);
      }
    } catch (const std::exception& e) {
      return e.what();
    }
    if (!(given[0] == chain[6]) || !(given[1] == chain[7])) {
      return "the watch gave the wrong records";
    }
    return "";
  }

  // A plain call of each kind, which must come right: empty when it does.
  std::string normalCalls(const Client& client) const {
    try {
      const auto one = client.getCurrentRecord(stamps[0]);
      if (!one || !(*one == chain[5])) return "getCurrentRecord came wrong";
      if (!rightRecords(client.getRecords(stamps))) return "getRecords came wrong";
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  StandIn server{beacon_test::StandInOptions{
      .chainLength = 8,
      .tls = std::get<Scheme>(GetParam()) == Scheme::https,
      .frequency = std::get<Call>(GetParam()) == Call::watch ? 1 : StandIn::kFrequency}};
  std::vector<Record> chain;
  std::vector<std::int64_t> stamps;
  std::vector<std::optional<Record>> expected;
  std::size_t descriptorsAtStart = 0;
};

std::string nameOf(const ::testing::TestParamInfo<Sweep>& info) {
  const auto [call, start, failing, scheme] = info.param;
  const char* const starts[] = {"OnAFreshClient", "OnAWarmClient", "AfterReconnecting"};
  const char* const calls[] = {"GetCurrentRecord", "GetRecords", "WatchNext"};
  return std::string(calls[static_cast<int>(call)]) +
         starts[static_cast<int>(start)] +
         (failing == Failing::once ? "FailingOnce" : "FailingFromThenOn") +
         (scheme == Scheme::http ? "" : "OverTls");
}

TEST_P(OutOfMemory, EveryAllocationOfACallInTurn) {
  // Not a structured binding, which some compilers' lambdas cannot capture.
  const Call call = std::get<Call>(GetParam());
  const Start start = std::get<Start>(GetParam());
  const Failing failing = std::get<Failing>(GetParam());
  const bool sanitized = std::getenv("BEACON_SANITIZED") != nullptr;
  const std::string sweep = nameOf({GetParam(), 0});

  std::optional<Client> client;
  std::size_t descriptorsInUse = 0;  // of a Client that has used both channels
  const auto warmUp = [&] {
    client.emplace(server.baseUrl(), sweepOptions(server, call));
    ASSERT_EQ(normalCalls(*client), "");
  };
  if (start != Start::fresh) {
    ASSERT_NO_FATAL_FAILURE(warmUp());
    descriptorsInUse = beacon_test::openDescriptors();
  }

  // The counting pass: how many allocations one call makes.
  if (start == Start::fresh) client.emplace(server.baseUrl(), sweepOptions(server, call));
  Attempt counting;
  const Armed whole = underSwitch(SIZE_MAX, false, [&] { make(call, *client, counting); });
  ASSERT_FALSE(whole.tripped);
  ASSERT_FALSE(whole.error);
  ASSERT_TRUE(right(call, counting));
  counting.watch.reset();
  // curl_global_init_mem took, and the library's own curl_global_init
  // after it changed nothing.
  ASSERT_GT(whole.byLibcurl, 0u);
  if (start != Start::fresh) {
    // The next armed call finds the channels as the counted one did.
    ASSERT_EQ(normalCalls(*client), "");
  }

  // Sanitized runs are slower: every third allocation.
  const std::size_t stride = sanitized ? 3 : 1;
  std::size_t succeeded = 0, outOfMemory = 0, fetchErrors = 0, rounds = 0;
  std::map<std::string, std::size_t> fetchErrorTexts;
  Watchdog watchdog;
  std::size_t untripped = 0;
  for (std::size_t n = 1; n <= 3 * whole.counted + 100 && untripped < 3; n += stride) {
    const std::string round = sweep + ", allocation " + std::to_string(n);
    SCOPED_TRACE(round);
    watchdog.expect(round, 120s);
    if (start == Start::fresh) client.emplace(server.baseUrl(), sweepOptions(server, call));
    Attempt got;
    const Armed armed =
        underSwitch(n, failing == Failing::fromThenOn, [&] { make(call, *client, got); });
    // The sweep ends once three calls in a row run their course without
    // reaching the failure: allocations vary a little with how the replies
    // arrive.
    untripped = armed.tripped ? 0 : untripped + 1;
    ++rounds;
    if (!armed.error) {
      ++succeeded;
      EXPECT_TRUE(right(call, got));
    } else {
      try {
        std::rethrow_exception(armed.error);
      } catch (const std::bad_alloc&) {
        ++outOfMemory;
      } catch (const BatchError& e) {
        ++fetchErrors;
        ++fetchErrorTexts[e.failed().front().error.what()];
        // What did arrive is right.
        for (std::size_t i = 0; i < e.records().size(); ++i) {
          if (e.records()[i]) {
            EXPECT_TRUE(expected[i] && *e.records()[i] == *expected[i]) << i;
          }
        }
        EXPECT_NE(e.kind(), FetchError::Kind::timeout) << e.what();
      } catch (const FetchError& e) {
        ++fetchErrors;
        ++fetchErrorTexts[e.what()];
        EXPECT_NE(e.kind(), FetchError::Kind::timeout) << e.what();
        // Whatever failed inside a batch (libcurl's multi interface, the
        // wait on its sockets) is that batch's failure, with what arrived.
        EXPECT_NE(call, Call::batch) << "a plain FetchError from a batch: " << e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << typeid(e).name() << ": " << e.what();
      } catch (...) {
        ADD_FAILURE() << "threw something else";
      }
    }
    ASSERT_EQ(watchGoesOn(got), "");
    // The same Client, unarmed, works; on kept connections twice, so that
    // the next armed call finds both channels connected and set up as the
    // counted one did.
    const std::string afterwards = normalCalls(*client);
    ASSERT_EQ(afterwards, "") << "the Client stays broken";
    if (start == Start::warm) {
      ASSERT_EQ(normalCalls(*client), "");
    }
    // The batch of the normal calls ran on a connection for each place, and
    // the server keeps them open unless it closes each after its reply.
    const std::size_t open = start == Start::reconnect ? 0 : kConnections;
    ASSERT_TRUE(eventually([&] { return server.connectionsOpen() == open; }))
        << server.connectionsOpen() << " connections open, not " << open;
    if (start != Start::fresh) {
      ASSERT_TRUE(
          eventually([&] { return beacon_test::openDescriptors() <= descriptorsInUse; }))
          << beacon_test::openDescriptors() << " descriptors open, " << descriptorsInUse
          << " before the sweep";
    }
    got.watch.reset();  // before its Client
    if (start == Start::fresh) client.reset();
    watchdog.clear();
  }
  EXPECT_EQ(untripped, 3u) << "the calls never ran their course";
  std::printf("%s: %zu allocations in a call (%zu libcurl's), %zu rounds: "
              "%zu succeeded, %zu std::bad_alloc, %zu FetchError\n",
              sweep.c_str(), whole.counted, whole.byLibcurl, rounds, succeeded, outOfMemory,
              fetchErrors);
  for (const auto& [text, count] : fetchErrorTexts) {
    std::printf("  %zu x FetchError: %s\n", count, text.c_str());
  }

  if (start != Start::fresh) {
    // Both connection places are left, also where the server closes every
    // connection: the stand-in holds each reply until two requests wait,
    // and gives up on the pair after a second.
    server.holdReplies(kConnections);
    EXPECT_TRUE(rightRecords(client->getRecords(stamps)));
    server.holdReplies(0);
    EXPECT_EQ(server.holdsGivenUp(), 0u) << "a connection place was lost";
    client.reset();
  }
  EXPECT_TRUE(eventually([&] { return server.connectionsOpen() == 0; }));
  EXPECT_TRUE(eventually([&] { return beacon_test::openDescriptors() == descriptorsAtStart; }))
      << beacon_test::openDescriptors() << " descriptors open, " << descriptorsAtStart
      << " before any Client";
}

INSTANTIATE_TEST_SUITE_P(
    Http, OutOfMemory,
    ::testing::Combine(::testing::Values(Call::single, Call::batch),
                       ::testing::Values(Start::fresh, Start::warm, Start::reconnect),
                       ::testing::Values(Failing::once, Failing::fromThenOn),
                       ::testing::Values(Scheme::http)),
    nameOf);

// A watch's first call, checked: its anchor, its walk and the record it
// gives, on kept connections (the sweeps above take the rest). A failed
// exchange costs it a pause, of a quarter of a second for a chain a second
// apart: the sweep takes half a minute.
INSTANTIATE_TEST_SUITE_P(
    Watch, OutOfMemory,
    ::testing::Combine(::testing::Values(Call::watch), ::testing::Values(Start::warm),
                       ::testing::Values(Failing::once, Failing::fromThenOn),
                       ::testing::Values(Scheme::http)),
    nameOf);

// libcurl's TLS code, and the CA file set on every handle set up again. A
// batch after reconnecting adds little to these for the handshakes it costs.
INSTANTIATE_TEST_SUITE_P(
    Https, OutOfMemory,
    ::testing::Values(Sweep{Call::single, Start::fresh, Failing::once, Scheme::https},
                      Sweep{Call::single, Start::reconnect, Failing::once, Scheme::https},
                      Sweep{Call::batch, Start::fresh, Failing::once, Scheme::https}),
    nameOf);

}  // namespace

int main(int argc, char** argv) {
  // Before anything reaches libcurl, so that every allocation of its own
  // passes the switch.
  if (curl_global_init_mem(CURL_GLOBAL_DEFAULT, curlMalloc, curlFree, curlRealloc, curlStrdup,
                           curlCalloc) != CURLE_OK) {
    std::fprintf(stderr, "curl_global_init_mem failed\n");
    return 2;
  }
  pugi::set_memory_management_functions(pugiAllocate, pugiFree);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
