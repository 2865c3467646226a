#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "support/ports.hpp"

namespace {

using beacon_test::Fault;
using beacon_test::StandIn;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::getRecord;
using Net::Beacon::Record;

// The two extremes serve as open bounds for a walk, and as the longest time stamps, with and
// without a sign, that a request path has to carry.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ClientBase, AddressesAcceptedAndRefused) {
  const struct {
    const char* base;
    const char* written;  // null: refused
  } cases[] = {
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"https://beacon.example.org:8443", "https://beacon.example.org:8443"},
      {"HTTPS://Beacon.Example.org", "https://Beacon.Example.org"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[2001:db8::7]", "http://[2001:db8::7]"},
      {"http://a-b.c:1", "http://a-b.c:1"},
      {"http://localhost:65535", "http://localhost:65535"},
      {"", nullptr},
      {"127.0.0.1", nullptr},
      {"ftp://host", nullptr},
      {"file:///etc/passwd", nullptr},
      {"http://", nullptr},
      {"http:/host", nullptr},
      // A path under which the service lies, with or without a final "/".
      {"http://host/", "http://host"},
      {"http://host/rest", "http://host/rest"},
      {"https://host:8443/mirrors/beacon/", "https://host:8443/mirrors/beacon"},
      {"http://host/a%2Fb/~c-d_e.f/@:!$&'()*+,;=", "http://host/a%2Fb/~c-d_e.f/@:!$&'()*+,;="},
      {"http://127.1/Beacon", "http://127.1/Beacon"},
      {"http://host//", nullptr},
      {"http://host//rest", nullptr},
      {"http://host/rest//", nullptr},
      {"http://host/./rest", nullptr},
      {"http://host/rest/..", nullptr},
      {"http://host/re st", nullptr},
      {"http://host/%zz", nullptr},
      {"http://host/%2", nullptr},
      {"http://host/rest?x=1", nullptr},
      {"http://host/?", nullptr},
      {"http://host/#", nullptr},
      {"http://host?", nullptr},
      {"http://host#", nullptr},
      {"http://host/\xe9", nullptr},
      {"http://host/a\\b", nullptr},
      {"http://host/a\r\n", nullptr},
      {"http://@host/rest", nullptr},
      {"http://user@host", nullptr},
      {"http://user:pw@host", nullptr},
      {"http://host?x=1", nullptr},
      {"http://host#top", nullptr},
      {"http://host:", nullptr},
      {"http://host:0", nullptr},
      {"http://host:65536", nullptr},
      {"http://host:+80", nullptr},
      {"http://host:80a", nullptr},
      {"http://host:80:81", nullptr},
      {"http://[::1", nullptr},
      {"http://[zz::1]", nullptr},
      {"http://[fe80::1%25eth0]", nullptr},
      {"http://::1", nullptr},
      {"http://-host", nullptr},
      {"http://host-.org", nullptr},
      {"http://host..org", nullptr},
      {"http://host.", nullptr},
      {"http://ho st", nullptr},
      {"http://h\xe9st", nullptr},  // a letter in some locales, not in a host name
      {"http://ho\xc3\xa9st", nullptr},
      {"http://host\r\nX: y", nullptr},
      {" http://host", nullptr},
      {"http://host ", nullptr},
  };
  for (const auto& c : cases) {
    // A null `written` has to be tested first: the comparison needs a string, and a refused base
    // never gets as far as base().
    if (c.written) {
      EXPECT_EQ(Client(c.base).base(), c.written);
      continue;
    }
    try {
      Client client(c.base);
      ADD_FAILURE() << "took '" << c.base << "'";
    } catch (const std::invalid_argument& e) {
      // The message has to quote the base exactly as it was passed, control characters included,
      // so that the caller can tell which one was refused.
      EXPECT_NE(std::string(e.what()).find("\"" + std::string(c.base) + "\""),
                std::string::npos)
          << e.what();
    }
  }
  // A good address doesn't excuse bad options: zero connections and a negative thread count are
  // each refused when the client is built, before any query.
  EXPECT_THROW(Client("http://host", ClientOptions{"", 0}), std::invalid_argument);
  EXPECT_THROW(Client("http://host", ClientOptions{"", 4, -1}), std::invalid_argument);
}

// Several bases: each checked as one is, in order, the first answering
// until another does.
TEST(ClientBase, SeveralBasesAreCheckedEachAndKeptInOrder) {
  const Client two({"HTTP://a.example", "https://b.example/beacon/"});
  EXPECT_EQ(two.bases(), (std::vector<std::string>{"http://a.example", "https://b.example/beacon"}));
  EXPECT_EQ(two.base(), "http://a.example");
  // 64 is the largest number taken, and 65 is refused in the table below. The bases here are all
  // equal, so this also shows that duplicates are neither refused nor merged.
  const std::vector<std::string> many(64, "http://host");
  EXPECT_EQ(Client(many).bases().size(), 64u);

  const struct {
    const char* name;
    std::vector<std::string> bases;
    // Looked for anywhere in the message. In the second case it is the faulty base that must be
    // quoted, not the good one ahead of it.
    const char* quoted;  // in the message
  } refused[] = {
      {"none", {}, "needs a base"},
      {"one of them", {"http://a.example", "http://b.example?x"}, "\"http://b.example?x\""},
      {"too many", std::vector<std::string>(65, "http://host"), "at most 64"},
  };
  for (const auto& c : refused) {
    try {
      Client client(c.bases);
      ADD_FAILURE() << c.name;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.quoted), std::string::npos) << e.what();
    }
  }
}

// GoogleTest builds a new fixture for each test, so connection counts and request lines start from
// nothing and an injected fault doesn't reach the next test.
class ClientQueries : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }
  // The expected record is decoded from the server's own document with getRecord, so a comparison
  // covers the whole record. An index past the chain throws from at().
  Record chainRecord(std::size_t i) const { return *getRecord(server.chain().at(i)); }

  // Must stay declared before `client`: members are built in this order, and the client's
  // initializer asks the server for its address. The client is also destroyed first, while the
  // server still exists.
  StandIn server;
  Client client{server.baseUrl()};
};

TEST_F(ClientQueries, EachMemberAsksForItsPath) {
  using Member = std::optional<Record> (Client::*)(std::int64_t, std::stop_token) const;
  const struct {
    Member member;
    std::string prefix;
  } members[] = {
      {&Client::getCurrentRecord, "/rest/record/"},
      {&Client::getPreviousRecord, "/rest/record/previous/"},
      {&Client::getNextRecord, "/rest/record/next/"},
      {&Client::getStartChainRecord, "/rest/record/start-chain/"},
  };
  // Filled in the same order as the calls below, since the whole list is compared at once: this
  // line, then four members with four time stamps each, 17 in all.
  std::vector<std::string> expected{"GET /rest/record/last HTTP/1.1"};
  EXPECT_TRUE(*client.getLastRecord() == chainRecord(server.chain().size() - 1));
  for (const auto& m : members) {
    // Zero, a negative number and both extremes must reach the path in plain decimal, as
    // std::to_string writes them, whether or not such a record exists.
    for (const std::int64_t ts : {std::int64_t{0}, std::int64_t{-1}, kMax, kMin}) {
      (void)(client.*m.member)(ts, {});
      expected.push_back("GET " + m.prefix + std::to_string(ts) + " HTTP/1.1");
    }
  }
  // Compared before the two queries below, which would add request lines of their own.
  EXPECT_EQ(server.requestLines(), expected);
  EXPECT_TRUE(*client.getNextRecord(server.timeStamp(2)) == chainRecord(3));
  EXPECT_FALSE(client.getCurrentRecord(5).has_value());  // a 404 page
}

TEST_F(ClientQueries, SequentialQueriesShareOneConnection) {
  // The remainder keeps the index between 0 and 7, so a query here always names a record that
  // exists.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(client.getCurrentRecord(server.timeStamp(static_cast<std::size_t>(i % 8))).has_value());
  }
  EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(ClientQueries, ConnectionsTheServerEndsAreReplaced) {
  // With the connection closed after each reply, nothing is left to reuse: ten queries need ten
  // connections, and the caller notices none of it.
  server.inject(Fault::closeAfterReply);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(client.getLastRecord().has_value());
  EXPECT_EQ(server.connectionsAccepted(), 10u);

  server.inject(Fault::dropIdle);
  // The counter already stands at 10 from the first half, so the second is measured as a
  // difference.
  const std::size_t before = server.connectionsAccepted();
  // Each pass ends only once the server has no connection open, so that the next query starts with
  // one that is already dead. Without the wait it might still find the old one alive, and the
  // count would vary.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(client.getLastRecord().has_value());
    // The server drops the idle connection; the client still holds it.
    for (int wait = 0; wait < 500 && server.connectionsOpen() != 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The wait gives up after 500 sleeps of 2 ms, about a second; going on after that would make
    // the count below meaningless.
    ASSERT_EQ(server.connectionsOpen(), 0u);
  }
  EXPECT_EQ(server.connectionsAccepted() - before, 5u);  // each one dropped
  // The last pass also left a dropped connection behind, so this batch has to replace one as a
  // single query does.
  const std::vector<std::int64_t> stamps{server.timeStamp(1), server.timeStamp(2)};
  EXPECT_EQ(client.getRecords(stamps).size(), 2u);
}

TEST_F(ClientQueries, GetRecordsKeepsTheOrderAndOverlaps) {
  std::vector<std::int64_t> stamps;
  for (int round = 0; round < 5; ++round) {
    // Counts down to index 0: the test and the decrement are one step, as an unsigned index can't
    // go below zero to end the loop. Newest first means that an answer sorted by time would be
    // noticed.
    for (std::size_t i = server.chain().size(); i-- > 0;) {
      stamps.push_back(server.timeStamp(i));
    }
    stamps.push_back(server.timeStamp(0) + 1);  // between records: absent
  }
  // Slow replies keep requests open long enough to overlap; with instant ones the lower bound of
  // two connections at once might not be met.
  server.delayReplies(20);
  Client narrow(server.baseUrl(), ClientOptions{"", 4});
  const auto records = narrow.getRecords(stamps);
  ASSERT_EQ(records.size(), stamps.size());
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    // Works the position in the chain back from the time stamp. For the absent stamp, one past the
    // first record, the division gives 0, but that index isn't used.
    const std::size_t index = static_cast<std::size_t>(
        (stamps[i] - server.timeStamp(0)) / StandIn::kFrequency);
    if (stamps[i] % StandIn::kFrequency != 0) {
      EXPECT_FALSE(records[i].has_value()) << i;
    } else {
      ASSERT_TRUE(records[i].has_value()) << i;
      EXPECT_TRUE(*records[i] == chainRecord(index)) << i;
    }
  }
  // Four is the client's own limit. At least two shows that the batch really ran side by side.
  EXPECT_LE(server.mostConnectionsAtOnce(), 4u);
  EXPECT_GE(server.mostConnectionsAtOnce(), 2u);
  EXPECT_TRUE(narrow.getRecords({}).empty());
  // The connections stay for the next call.
  const std::size_t opened = server.connectionsAccepted();
  (void)narrow.getRecords(stamps);
  EXPECT_EQ(server.connectionsAccepted(), opened);
}

// The stand-in holds every reply until all places of the batch wait for
// theirs: a client that waits with a place empty stalls the round.
TEST_F(ClientQueries, GetRecordsFillsEveryPlaceBeforeWaiting) {
  // The number of stamps is rounds times connections, such as 16 * 4 = 64 for the third case, so
  // the last round is full too. A remainder would leave the server holding replies for requests
  // that never come.
  const struct {
    int connections;
    int threads;
    std::size_t rounds;
  } cases[] = {{2, 1, 8}, {4, 1, 8}, {4, 2, 16}, {6, 3, 16}};
  for (const auto& c : cases) {
    StandIn held;
    held.recordRequestLines(false);
    held.holdReplies(static_cast<std::size_t>(c.connections));
    const Client client(held.baseUrl(), ClientOptions{"", c.connections, c.threads});
    std::vector<std::int64_t> stamps;
    for (std::size_t i = 0; i < c.rounds * static_cast<std::size_t>(c.connections); ++i) {
      stamps.push_back(held.timeStamp(i % held.chain().size()));
    }
    const auto records = client.getRecords(stamps);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      ASSERT_TRUE(records[i] && *records[i] == Net::Beacon::getRecord(
                                                  held.chain()[i % held.chain().size()]))
          << c.connections << " connections, " << c.threads << " threads, " << i;
    }
    // A hold given up means that the server stopped waiting for a full round, so zero shows that
    // the places were filled each time. The records alone would not reveal a stall.
    EXPECT_EQ(held.holdsGivenUp(), 0u)
        << c.connections << " connections, " << c.threads << " threads";
    // Exactly the limit: fewer could not fill a round, and more would break the option.
    EXPECT_EQ(held.connectionsAccepted(), static_cast<std::size_t>(c.connections));
  }
}

TEST_F(ClientQueries, GetRecordsNamesTheFirstFailedTimeStamp) {
  server.inject(Fault::closeAtOnce);
  // Without retries a time stamp is asked for once at most, so the request lines counted below
  // measure how far the batch went.
  const Client client(server.baseUrl(), ClientOptions{.retries = 0});
  // A short batch runs on one thread; a long one on several, which end in
  // any order.
  std::vector<std::int64_t> many{77};
  for (std::int64_t ts = 1000; ts < 1100; ++ts) many.push_back(ts);
  // Both batches begin with 77, though it isn't the smallest in the first one: "first" goes by
  // position, not by value. The second holds 101 stamps.
  for (const auto& stamps : {std::vector<std::int64_t>{77, -5, 123}, many}) {
    const std::size_t before = server.requestLines().size();
    try {
      (void)client.getRecords(stamps);
      ADD_FAILURE() << "no FetchError";
    } catch (const FetchError& e) {
      EXPECT_TRUE(e.description().starts_with("beacon: time stamp 77: "))
          << e.description();
      // Some cause must follow the prefix, whose wording is left open here.
      EXPECT_GT(e.description().size(), std::string("beacon: time stamp 77: ").size());
    }
    // A lost connection stops the batch: no more than one round was asked.
    const std::size_t asked = server.requestLines().size() - before;
    EXPECT_GE(asked, 1u);
    // At most 3 requests for the short batch and 16 for the long one, out of its 101 stamps.
    EXPECT_LE(asked, std::min<std::size_t>(stamps.size(), 16));
  }
}

TEST_F(ClientQueries, LimitsHoldForEveryExchange) {
  const struct {
    Fault fault;
    // Only the start is compared, which is enough to tell the client's own limit from some other
    // failure of the exchange.
    const char* message;  // the start of ours
  } cases[] = {
      {Fault::longHeader, "beacon: the reply's status or a header line"},
      {Fault::endless, "beacon: response body exceeds 1048576 bytes"},
  };
  for (const auto& c : cases) {
    server.inject(c.fault);
    try {
      (void)client.getLastRecord();
      ADD_FAILURE() << "no FetchError";
    } catch (const FetchError& e) {
      EXPECT_TRUE(e.description().starts_with(c.message)) << e.description();
    }
  }
  // The same client must answer again, so an exchange cut off at a limit leaves nothing behind
  // that spoils the next.
  server.inject(Fault::none);
  EXPECT_TRUE(client.getLastRecord().has_value());
}

TEST_F(ClientQueries, GetChainWalksBetweenItsBounds) {
  const std::size_t n = server.chain().size();
  const std::int64_t first = server.timeStamp(0), last = server.timeStamp(n - 1);
  // `from`, `to`, and the indices of the records expected.
  const struct {
    std::int64_t from, to;
    // Half open: `end` is one past the last index. Records lie 60 apart, so from first + 60 to
    // first + 150 takes those at 60 and 120, indices 1 and 2, and gives {1, 3}. Both bounds are
    // inclusive, as first + 60 to itself gives one record.
    std::size_t begin, end;
  } cases[] = {
      {first, last, 0, n},
      {first + 30, last, 1, n},            // `from` between records
      {first, last + 1000, 0, n},          // `to` past the end
      {first + 60, first + 150, 1, 3},
      {first + 60, first + 60, 1, 2},
      {kMin, kMax, 0, n},
      {kMin, first, 0, 1},
      {kMin, kMin, 0, 0},
      {kMax, kMax, 0, 0},
      {last + 1, kMax, 0, 0},
      {first, first - 1, 0, 0},            // `to < from`
      {kMax, kMin, 0, 0},
  };
  for (const auto& c : cases) {
    const auto chain = client.getChain(c.from, c.to);
    // Stops the test on a wrong length, as the loop below would otherwise compare the wrong
    // records or run past the chain.
    ASSERT_EQ(chain.size(), c.end - c.begin) << c.from << " " << c.to;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      EXPECT_TRUE(chain[i] == chainRecord(c.begin + i)) << c.from << " " << i;
    }
  }
  const auto before = server.requestLines().size();
  EXPECT_TRUE(client.getChain(5, 4).empty());
  EXPECT_EQ(server.requestLines().size(), before);  // asked nothing

  const auto key = Net::Beacon::PublicKey::fromPem(server.publicKeyPem());
  // No flaw reported: a full walk yields a chain that passes the check under the server's key.
  // checkChain needs no qualifier, as its arguments belong to Net::Beacon.
  EXPECT_EQ(checkChain(client.getChain(kMin, kMax), key), std::nullopt);
}

TEST_F(ClientQueries, AWalkThatDoesNotMoveForwardEnds) {
  server.serve(200, server.chain()[3]);  // the same record, whatever is asked
  const auto chain = client.getChain(kMin, kMax);
  // The first answer is accepted, the second is the same record again, and the walk stops there
  // instead of asking forever. The repeated record stays in the result, so that checkChain can
  // report it at index 1.
  ASSERT_EQ(chain.size(), 2u);
  const auto key = Net::Beacon::PublicKey::fromPem(server.publicKeyPem());
  EXPECT_EQ(checkChain(chain, key),
            (Net::Beacon::ChainFlaw{1, Net::Beacon::Flaw::outOfOrder}));
  // A record before `from` is no answer to the first question: the walk
  // fails rather than hand it on.
  EXPECT_THROW((void)client.getChain(server.timeStamp(5), kMax), Net::Beacon::WalkError);
}

TEST_F(ClientQueries, OneClientSharedByManyThreads) {
  constexpr std::size_t kThreads = 8;
  // One slot per thread, so the counts need no lock. They are read only after the joins.
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  const std::size_t n = server.chain().size();
  std::vector<std::int64_t> stamps(n);
  for (std::size_t i = 0; i < n; ++i) stamps[i] = server.timeStamp(i);
  for (std::size_t t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs; the rest is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 10; ++i) {
        // Each thread starts at a different record, so a reply handed to the wrong thread would
        // show up as a mismatch.
        const std::size_t index = (t + i) % n;
        const auto r = client.getCurrentRecord(server.timeStamp(index));
        if (!r || !(*r == chainRecord(index))) ++failures[t];
      }
      const auto all = client.getRecords(stamps);
      for (std::size_t i = 0; i < n; ++i) {
        if (!all[i] || !(*all[i] == chainRecord(i))) ++failures[t];
      }
      if (client.getChain(kMin, kMax).size() != n) ++failures[t];
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST_F(ClientQueries, MovedClientsKeepWorking) {
  Client moved = std::move(client);
  EXPECT_TRUE(moved.getLastRecord().has_value());
  // Assigning to a client that was moved from must make it usable again, not just leave it fit to
  // destroy.
  client = std::move(moved);
  EXPECT_TRUE(client.getLastRecord().has_value());
}

TEST(ClientProxy, TheProxyVariablesApply) {
  StandIn server;
  beacon_test::useProxy(server);
  // Names under .invalid never resolve, so a record can only have come through the proxy. The full
  // address in the request line below is the form HTTP uses towards a proxy.
  const Client client("http://beacon.invalid");
  EXPECT_TRUE(client.getLastRecord().has_value());
  EXPECT_EQ(server.requestLines(),
            std::vector<std::string>{"GET http://beacon.invalid/rest/record/last HTTP/1.1"});
}


// The option names the proxy in place of the variables, which here point
// at a port where nothing listens.
TEST(ClientProxy, TheOptionOverridesTheVariables) {
  StandIn server;
  const beacon_test::ClosedPort closed;
  beacon_test::useProxy(closed.url());
  // Had the variables won, the query would have gone to the closed port and failed.
  const Client client("http://beacon.invalid", ClientOptions{.proxy = server.proxyUrl()});
  EXPECT_TRUE(client.getLastRecord().has_value());
  EXPECT_EQ(server.requestLines(),
            std::vector<std::string>{"GET http://beacon.invalid/rest/record/last HTTP/1.1"});
  beacon_test::useNoProxy();
}

TEST(ClientWithoutService, EveryMemberFailsWithFetchError) {
  beacon_test::useNoProxy();
  const beacon_test::ClosedPort closed;
  const Client client(closed.url());
  const std::vector<std::int64_t> stamps{1, 2};
  EXPECT_THROW((void)client.getLastRecord(), FetchError);
  EXPECT_THROW((void)client.getCurrentRecord(1), FetchError);
  EXPECT_THROW((void)client.getPreviousRecord(1), FetchError);
  EXPECT_THROW((void)client.getNextRecord(1), FetchError);
  EXPECT_THROW((void)client.getStartChainRecord(1), FetchError);
  EXPECT_THROW((void)client.getRecords(stamps), FetchError);
  // The range must not be empty: with `to` below `from`, getChain returns at once without asking,
  // and nothing would fail.
  EXPECT_THROW((void)client.getChain(1, 2), FetchError);
}

TEST(ClientHttps, TrustedThroughCaFileOnly) {
  beacon_test::useNoProxy();
  StandIn server(beacon_test::StandInOptions{0, 8, true});
  const Client trusting(server.baseUrl(), ClientOptions{server.caFile()});
  // Makes sure that the server really speaks TLS; over plain HTTP the checks below would prove
  // nothing about certificates.
  ASSERT_TRUE(server.baseUrl().starts_with("https://"));
  EXPECT_TRUE(trusting.getLastRecord().has_value());
  const std::vector<std::int64_t> stamps{server.timeStamp(1), server.timeStamp(2)};
  const auto records = trusting.getRecords(stamps);
  EXPECT_TRUE(records[0].has_value() && records[1].has_value());
  // The first connection is kept; the second exchange opens another, unless
  // the first has already ended by the time it starts.
  EXPECT_LE(server.connectionsAccepted(), 2u);

  // Kept as over plain HTTP: what TLS sends beside the replies (session
  // tickets) is no stray reply.
  const std::size_t before = server.connectionsAccepted();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(trusting.getLastRecord().has_value());
  EXPECT_LE(server.connectionsAccepted() - before, 1u);

  const Client doubting(server.baseUrl());
  // The same server without its CA file: the certificate can't be verified, so the query has to
  // fail rather than go through unverified.
  EXPECT_THROW((void)doubting.getLastRecord(), FetchError);
  // Nor does plain HTTP reach a TLS port.
  const Client plain("http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_THROW((void)plain.getLastRecord(), FetchError);
}

}  // namespace
