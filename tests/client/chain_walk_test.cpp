// getChain's walk, which predicts the records it fetches: the same records
// as the walk of one `next` query a record, over chains of every shape;
// few requests wasted; no walk longer than its chain; the streaming form.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "client/chain_walk.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/service.hpp"
#include "stand_in/signer.hpp"
#include "stand_in/stand_in.hpp"
#include "support/same_reading.hpp"
#include "support/signed_chain.hpp"

namespace {

using beacon_test::Fields;
using beacon_test::StandIn;
using beacon_test::StandInOptions;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::Record;

// Runs Client::getChain against a local StandIn server and judges it by three measures: the
// records it returns, the requests the server logged, and the parts it hands to a callback. The
// fixture gives each test its own server and client. The first test takes walkSequentially over
// the same server as its reference, while the others compare the growth of requestLines() around a
// call with a bound. A count of requests therefore has meaning only when the log's size is read
// just before the call it measures.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kT = StandIn::kFirstTimeStamp;

// `a + d`, held within the 64-bit range.
std::int64_t plus(std::int64_t a, std::int64_t d) {
  // The limit is moved to the other side of the comparison, because testing `a + d` itself would
  // overflow. With a = kMax and d = 1, kMax > kMax - 1 holds and the result stays kMax.
  if (d > 0 && a > kMax - d) return kMax;
  if (d < 0 && a < kMin - d) return kMin;
  return a + d;
}

using beacon_test::documentsOf;
using beacon_test::Planned;
using beacon_test::run;
using beacon_test::signedChain;
using beacon_test::signedRecords;
using beacon_test::operator+;

const beacon_test::Signer& signer() { return beacon_test::testSigner(); }

// The record's time stamp, `otherwise` when it does not read.
std::int64_t stampOr(const Record& record, std::int64_t otherwise) {
  try {
    return record.timeStamp();
  } catch (const Net::Beacon::ReadError&) {
    return otherwise;
  }
}

// The body of a 200, none for anything else.
std::optional<std::string> bodyOf(const beacon_test::Reply& reply) {
  if (reply.status != 200) return std::nullopt;
  return reply.body;
}

// The server is declared before the client, because the client's initializer reads the server's
// base URL. Destruction runs the other way, so the client is gone before its server. The client
// has no key, so a chain with broken links is walked to its end.
class ChainWalk : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }

  StandIn server;
  Client client{server.baseUrl()};
};

// How a chain is served.
struct Shape {
  const char* name;
  // Replaces what the one shared server answers, so the shapes run in turn without a new server or
  // client.
  std::function<void(StandIn&)> serve;
  std::int64_t first, last;  // of the records served
  // Can be fewer than the records served: a walk that ends early keeps the record that ended it
  // and drops the rest.
  std::size_t whole;         // the records getChain(kMin, kMax) gives
};

TEST_F(ChainWalk, GivesTheRecordsOfTheSequentialWalk) {
  const auto records = [](const std::vector<Planned>& planned) {
    return [documents = signedChain(planned)](StandIn& s) { s.serveRecords(documents); };
  };
  const auto plain = run(kT, 60, 20, 1);
  const auto gaps = run(kT, 60, 7, 1) + run(kT + 8 * 60, 60, 7, 2) +
                    run(kT + 18 * 60, 60, 6, 2);  // three missing there
  const auto restarts =
      run(kT, 60, 6, 1) + run(kT + 6 * 60, 60, 6, 1) + run(kT + 20 * 60, 60, 6, 1);
  const auto slower = run(kT, 60, 8, 1) + run(kT + 9 * 60, 120, 8, 0);
  const auto fasterAnnounced = run(kT, 60, 8, 1) + run(kT + 8 * 60, 30, 8, 0);
  const auto fasterUnannounced = run(kT, 60, 8, 1) + run(kT + 7 * 60 + 30, 30, 8, 0);
  const auto noFrequency = run(kT, 60, 6, 1, 0) + run(kT + 6 * 60, 60, 6, 0, -60);
  const auto toTheTop = run(kMax - 19 * 60, 60, 20, 1);
  const auto nearTheTop = run(kMax - 19 * 60 - 30, 60, 20, 1);  // no room for the next
  const auto fromTheBottom = run(kMin, 60, 10, 1);
  const auto nearTheBottom = run(kMin + 7, 60, 10, 1);
  const auto acrossZero = run(-300, 60, 10, 1);
  // A broken link, and a link spelled in lower case.
  std::vector<Fields> linked = signedRecords(run(kT, 60, 12, 1));
  linked[4].previousOutputValue = std::string(128, 'A');
  linked[8].previousOutputValue = linked[7].outputValue;
  std::transform(linked[8].previousOutputValue.begin(), linked[8].previousOutputValue.end(),
                 linked[8].previousOutputValue.begin(), [](char c) {
                   return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                 });
  for (std::size_t i = 4; i < linked.size(); ++i) {
    if (i != 4 && i != 8) linked[i].previousOutputValue = linked[i - 1].outputValue;
    signer().sign(linked[i]);
  }
  // The fifth record's stamp does not read, wherever it is asked for.
  const auto unreadable = [documents = signedChain(plain)](StandIn& s) {
    const auto service = std::make_shared<beacon_test::Service>(documents);
    const std::string after = "/rest/record/next/" + std::to_string(kT + 3 * 60);
    const std::string at = "/rest/record/" + std::to_string(kT + 4 * 60);
    const std::string bad = beacon_test::withText(documents[4], "timeStamp", "soon");
    s.serveBy([=](std::string_view path) -> std::optional<std::string> {
      if (path == after || path == at) return bad;
      return bodyOf(service->answer(path));
    });
  };
  const std::string third = signedChain(plain)[3];

  const Shape shapes[] = {
      {"plain", records(plain), kT, kT + 19 * 60, 20},
      {"gaps", records(gaps), kT, kT + 23 * 60, 20},
      {"restarts", records(restarts), kT, kT + 25 * 60, 18},
      {"a frequency that grows", records(slower), kT, kT + 23 * 60, 16},
      {"a frequency that shrinks, first announced", records(fasterAnnounced), kT,
       kT + 8 * 60 + 7 * 30, 16},
      // A record that gives a new frequency is walked on, even on a step
      // shorter than the old one.
      {"a frequency that shrinks at once", records(fasterUnannounced), kT,
       kT + 7 * 60 + 30 + 7 * 30, 16},
      {"no frequency to predict by", records(noFrequency), kT, kT + 11 * 60, 12},
      {"up to the top of the range", records(toTheTop), kMax - 19 * 60, kMax, 20},
      {"near the top of the range", records(nearTheTop), kMax - 19 * 60 - 30, kMax - 30, 20},
      {"from the bottom of the range", records(fromTheBottom), kMin, kMin + 9 * 60, 10},
      {"near the bottom of the range", records(nearTheBottom), kMin + 7, kMin + 7 + 9 * 60, 10},
      {"across zero", records(acrossZero), -300, 240, 10},
      {"links broken and in lower case",
       [documents = documentsOf(linked)](StandIn& s) { s.serveRecords(documents); }, kT,
       kT + 11 * 60, 12},
      {"a stamp that does not read", unreadable, kT, kT + 19 * 60, 5},
      // Whatever is asked: the walk does not move forward.
      {"one record for every path", [third](StandIn& s) { s.serve(200, third); }, kT + 3 * 60,
       kT + 3 * 60, 2},
  };
  for (const Shape& shape : shapes) {
    shape.serve(server);
    const std::int64_t mid = shape.first + (shape.last - shape.first) / 2;
    const struct {
      std::int64_t from, to;
    } ranges[] = {
        {kMin, kMax},
        {shape.first, shape.last},
        {plus(shape.first, 1), mid},
        {mid, mid},
        {plus(mid, -1), plus(shape.last, -1)},
        {shape.first, plus(shape.last, 100000)},
        {shape.last, kMax},
        {kMin, shape.first},
        {plus(shape.last, 1), kMax},
    };
    // The reference walk takes every answer as it comes, as the free
    // queries do (through the proxy, which is the stand-in): where a
    // Client's query would refuse an answer that does not fit, its walk
    // asks again and then takes what the service says.
    beacon_test::useProxy(server);
    for (const auto& r : ranges) {
      const auto expected = Net::Beacon::detail::walkSequentially(
          [](std::int64_t ts) { return Net::Beacon::getCurrentRecord(ts); },
          [](std::int64_t ts) { return Net::Beacon::getNextRecord(ts); }, r.from, r.to);
      // A first record from before the range is no answer to the walk's
      // first question: the Client's walk fails there.
      if (!expected.empty() && stampOr(expected[0], r.from) < r.from) {
        EXPECT_THROW((void)client.getChain(r.from, r.to), Net::Beacon::WalkError)
            << shape.name << ": " << r.from << " " << r.to;
        continue;
      }
      const auto chain = client.getChain(r.from, r.to);
      ASSERT_EQ(chain.size(), expected.size()) << shape.name << ": " << r.from << " " << r.to;
      for (std::size_t i = 0; i < chain.size(); ++i) {
        // (A stamp that does not read throws from ==.)
        EXPECT_TRUE(beacon_test::sameReading(chain[i], expected[i]))
            << shape.name << ": " << r.from << " " << i;
      }
    }
    EXPECT_EQ(client.getChain(kMin, kMax).size(), shape.whole) << shape.name;
  }
}

// A gap costs the missing record's request; the end of the chain at most
// one window of predictions; `to` none past it.
TEST_F(ChainWalk, WastesAtMostAWindowOfRequests) {
  constexpr int kConnections = 2;
  const std::size_t window = Net::Beacon::detail::mostPredicted(kConnections);
  StandInOptions options;
  options.chainLength = 40;
  options.gapEvery = 10;
  StandIn gappy(options);
  const Client narrow(gappy.baseUrl(), ClientOptions{"", kConnections});
  const std::int64_t first = gappy.timeStamp(0), last = gappy.timeStamp(39);
  // `gaps` counts only the holes inside the range. Only a `to` beyond the last record lets
  // predictions run past the end of the chain.
  const struct {
    std::int64_t from, to;
    std::size_t records, gaps;
    bool pastTheEnd;
  } cases[] = {
      {first, kMax, 40, 3, true},
      {first, last, 40, 3, false},
      {first, gappy.timeStamp(25), 26, 2, false},
      {gappy.timeStamp(12), gappy.timeStamp(18), 7, 0, false},
  };
  for (const auto& c : cases) {
    // The server's log keeps growing over the cases, so only the lines after this mark belong to
    // this call.
    const std::size_t before = gappy.requestLines().size();
    const auto chain = narrow.getChain(c.from, c.to);
    ASSERT_EQ(chain.size(), c.records) << c.from << " " << c.to;
    std::vector<std::int64_t> stamps;
    for (const Record& r : chain) stamps.push_back(r.timeStamp());
    std::size_t wasted = 0, nexts = 0;
    std::vector<std::int64_t> current;
    const auto lines = gappy.requestLines();
    for (std::size_t i = before; i < lines.size(); ++i) {
      // Cuts the path out of a line such as "GET /rest/record/123 HTTP/1.1": it starts after the
      // four characters of "GET " and ends at the next space.
      std::string path = lines[i].substr(4, lines[i].find(' ', 4) - 4);
      // Has to come before the number is read, because std::stoll would throw on "next/...". The
      // prefix "/rest/record/" that is cut off below is 13 characters long.
      if (path.starts_with("/rest/record/next/")) {
        ++nexts;
        continue;
      }
      const std::int64_t ts = std::stoll(path.substr(13));
      EXPECT_LE(ts, c.to);
      current.push_back(ts);
      // The binary search relies on getChain returning its records in ascending order. A stamp
      // asked for but not in the chain is a wasted prediction.
      if (!std::binary_search(stamps.begin(), stamps.end(), ts)) ++wasted;
    }
    // Sorting brings equal stamps together whatever order the requests arrived in, so
    // adjacent_find sees any repeat.
    std::sort(current.begin(), current.end());
    EXPECT_EQ(std::adjacent_find(current.begin(), current.end()), current.end())
        << "a stamp asked twice";
    // One `next` to begin, one after each gap, one at the end of the chain.
    EXPECT_LE(nexts, 1 + c.gaps + (c.pastTheEnd ? 1 : 0)) << c.from << " " << c.to;
    // For the first case this allows 3 + window wasted requests, for the second exactly 3, and for
    // the last none.
    EXPECT_LE(wasted, c.gaps + (c.pastTheEnd ? window : 0)) << c.from << " " << c.to;
  }
}

// A service that answers each `next` with a record a second later would
// make a day's walk 86 401 records long.
TEST_F(ChainWalk, AStepShorterThanTheFrequencyEndsTheWalk) {
  server.serveBy([](std::string_view path) -> std::optional<std::string> {
    constexpr std::string_view kNext = "/rest/record/next/";
    if (!path.starts_with(kNext)) return std::nullopt;
    Fields f;
    f.timeStamp = std::to_string(std::stoll(std::string(path.substr(kNext.size()))) + 1);
    return f.document();
  });
  const std::size_t before = server.requestLines().size();
  // Not quietly: the walk fails there, says how far it got and keeps it.
  try {
    (void)client.getChain(kT, kT + 86400);
    ADD_FAILURE() << "no WalkError";
  } catch (const Net::Beacon::WalkError& e) {
    EXPECT_EQ(e.kind(), Net::Beacon::FetchError::Kind::protocol);
    EXPECT_EQ(e.reached(), kT);
    ASSERT_EQ(e.chain().size(), 1u);
    EXPECT_EQ(e.chain()[0].timeStamp(), kT);
    const std::string what = e.what();
    for (const std::string& named : {std::to_string(kT), std::to_string(kT + 1),
                                     std::string("60 s")}) {
      EXPECT_NE(what.find(named), std::string::npos) << what;
    }
  }
  // The first record, its predictions, and `next` asked twice, the answer
  // not linking.
  EXPECT_LE(server.requestLines().size() - before, 3 + Net::Beacon::detail::kFirstWindow);
  EXPECT_THROW((void)Net::Beacon::detail::walkSequentially(client, kT, kT + 86400),
               Net::Beacon::FetchError);
  // The streaming form has handed on what it took.
  std::size_t handed = 0;
  EXPECT_THROW(client.getChain(kT, kT + 86400,
                               [&](std::span<const Record> part) {
                                 handed += part.size();
                                 return true;
                               }),
               Net::Beacon::WalkError);
  EXPECT_EQ(handed, 1u);
}

// Neither a first record from before the range nor frequencies that
// change at every step can make a walk of what is no chain.
TEST_F(ChainWalk, NoServiceMakesAWalkOfWhatIsNoChain) {
  const auto documents = signedChain(run(kT, 60, 8, 1));
  const struct {
    const char* name;
    StandIn::Answer answer;
  } cases[] = {
      {"every next is the first record",
       [documents](std::string_view path) -> std::optional<std::string> {
         if (path.starts_with("/rest/record/next/")) return documents[0];
         return std::nullopt;
       }},
      {"a record a second later, 60 and 61 by turns",
       [](std::string_view path) -> std::optional<std::string> {
         constexpr std::string_view kNext = "/rest/record/next/";
         if (!path.starts_with(kNext)) return std::nullopt;
         const std::int64_t ts = std::stoll(std::string(path.substr(kNext.size()))) + 1;
         Fields f;
         f.timeStamp = std::to_string(ts);
         f.frequency = ts % 2 == 0 ? "60" : "61";
         return f.document();
       }},
  };
  for (const auto& c : cases) {
    server.serveBy(c.answer);
    EXPECT_THROW((void)client.getChain(kT + 3 * 60, kT + 7 * 60), Net::Beacon::WalkError)
        << c.name;
  }
}

TEST_F(ChainWalk, TheStreamingFormHandsOnPartsAndStopsWhenAsked) {
  const auto documents = signedChain(run(kT, 60, 60, 1));
  server.serveRecords(documents);
  std::vector<Record> streamed;
  std::size_t parts = 0;
  client.getChain(kMin, kMax, [&](std::span<const Record> part) {
    EXPECT_FALSE(part.empty());
    EXPECT_LE(part.size(), Net::Beacon::detail::mostPredicted(16) + 1);
    // Appending the parts in the order they come lets the comparison below catch a record lost,
    // repeated or out of place.
    streamed.insert(streamed.end(), part.begin(), part.end());
    ++parts;
    return true;
  });
  ASSERT_EQ(streamed.size(), documents.size());
  for (std::size_t i = 0; i < streamed.size(); ++i) {
    EXPECT_TRUE(streamed[i] == *Net::Beacon::getRecord(documents[i])) << i;
  }
  EXPECT_GT(parts, 2u);  // windows of a few first

  for (const std::size_t stopAfter : {1u, 2u}) {
    std::size_t handed = 0, askedWhenStopped = 0;
    client.getChain(kMin, kMax, [&](std::span<const Record>) {
      // With stopAfter = 2 the first part makes `handed` 1 and the walk goes on; the second makes
      // it 2, and the callback returns false.
      if (++handed < stopAfter) return true;
      // Read inside the callback, so the equality below also fails if a further window was already
      // being fetched while the part was handed over.
      askedWhenStopped = server.requestLines().size();
      return false;
    });
    EXPECT_EQ(handed, stopAfter);
    EXPECT_EQ(server.requestLines().size(), askedWhenStopped) << stopAfter;
  }
  // An exception from the callback must reach getChain's caller unchanged. The lambda spells out
  // its bool result because a body that only throws would be deduced as void.
  EXPECT_THROW(client.getChain(kT, kMax,
                               [](std::span<const Record>) -> bool {
                                 throw std::runtime_error("full");
                               }),
               std::runtime_error);
}

}  // namespace
