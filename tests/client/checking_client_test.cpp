// A Client made with the service's key: it returns only records that check
// out and answer the question asked, and says which did not.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"
#include "stand_in/stand_in.hpp"
#include "support/signed_chain.hpp"

namespace {

using beacon_test::Fields;
using beacon_test::StandIn;
using Net::Beacon::CheckError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::FetchError;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;

constexpr std::int64_t kT = StandIn::kFirstTimeStamp;
constexpr std::int64_t kStep = 60;
constexpr std::size_t kLength = 12;

const beacon_test::Signer& signer() { return beacon_test::testSigner(); }

// A linked chain of `kLength` records a minute apart, the first starting it.
std::vector<Fields> chainFields() {
  return beacon_test::signedRecords(beacon_test::run(kT, kStep, kLength, 1));
}

std::int64_t stampOf(std::size_t i) { return kT + kStep * static_cast<std::int64_t>(i); }

using beacon_test::documentsOf;

// Ways to spoil record `i` of a chain.
enum class Spoil { none, seed, link };

std::vector<Fields> spoilt(std::vector<Fields> records, std::size_t i, Spoil spoil) {
  Fields& f = records[i];
  if (spoil == Spoil::seed) {
    f.seedValue[0] = f.seedValue[0] == 'A' ? 'B' : 'A';  // signed before: no longer
  } else if (spoil == Spoil::link) {
    f.previousOutputValue = std::string(128, 'C');
    signer().sign(f);  // a genuine record that does not follow its predecessor
  }
  return records;
}

class CheckingClient : public ::testing::Test {
 protected:
  void SetUp() override {
    beacon_test::useNoProxy();
    server.serveRecords(documentsOf(records));
  }
  // Whatever `call` raises as a CheckError.
  static std::optional<CheckError> checkErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const CheckError& e) {
      return e;
    }
    return std::nullopt;
  }
  Record recordAt(std::size_t i) const { return *Net::Beacon::getRecord(records[i].document()); }

  const std::vector<Fields> records = chainFields();
  StandIn server;
  const PublicKey key = PublicKey::fromPem(signer().publicKeyPem());
  const Client client{server.baseUrl(), ClientOptions{.key = key}};
};

TEST_F(CheckingClient, SoundAnswersComeBackAsSent) {
  EXPECT_TRUE(*client.getLastRecord() == recordAt(kLength - 1));
  EXPECT_TRUE(*client.getCurrentRecord(stampOf(3)) == recordAt(3));
  EXPECT_TRUE(*client.getPreviousRecord(stampOf(3)) == recordAt(2));
  EXPECT_TRUE(*client.getNextRecord(stampOf(3)) == recordAt(4));
  EXPECT_TRUE(*client.getStartChainRecord(stampOf(3)) == recordAt(0));
  EXPECT_FALSE(client.getCurrentRecord(stampOf(3) + 1).has_value());  // absent stays so
  const std::vector<std::int64_t> stamps{stampOf(5), stampOf(1), stampOf(1) + 1};
  const auto got = client.getRecords(stamps);
  EXPECT_TRUE(got[0] && *got[0] == recordAt(5));
  EXPECT_TRUE(got[1] && *got[1] == recordAt(1));
  EXPECT_FALSE(got[2].has_value());
  EXPECT_EQ(client.getChain(stampOf(0), stampOf(kLength - 1)).size(), kLength);
}

// One record served whatever is asked: each query takes it only where it
// answers the question.
TEST_F(CheckingClient, EachQueryTakesOnlyAnAnswerToItsQuestion) {
  using Member = std::optional<Record> (Client::*)(std::int64_t, std::stop_token) const;
  const struct {
    std::size_t served;
    Member member;
    std::int64_t asked;
    bool fits;
  } cases[] = {
      {3, &Client::getCurrentRecord, stampOf(3), true},
      {3, &Client::getCurrentRecord, stampOf(2), false},
      {3, &Client::getPreviousRecord, stampOf(4), true},
      {3, &Client::getPreviousRecord, stampOf(3), false},
      {3, &Client::getNextRecord, stampOf(2), true},
      {3, &Client::getNextRecord, stampOf(3), false},
      {0, &Client::getStartChainRecord, stampOf(0), true},
      {0, &Client::getStartChainRecord, stampOf(5), true},
      {0, &Client::getStartChainRecord, stampOf(0) - 1, false},
      {3, &Client::getStartChainRecord, stampOf(5), false},  // status 0 starts nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.served << ", asked " << c.asked);
    server.serve(200, records[c.served].document());
    const auto error = checkErrorOf([&] {
      const auto r = (client.*c.member)(c.asked, {});
      EXPECT_TRUE(r && *r == recordAt(c.served));
    });
    EXPECT_EQ(error.has_value(), !c.fits);
    if (error) {
      EXPECT_EQ(error->flaw(), Flaw::notAsked);
      EXPECT_EQ(error->timeStamp(), c.asked);
      EXPECT_NE(std::string_view(error->what()).find(std::to_string(c.asked)),
                std::string_view::npos)
          << error->what();
    }
  }
  // The newest record may be any.
  server.serve(200, records[3].document());
  EXPECT_TRUE(*client.getLastRecord() == recordAt(3));
}

// A record spoilt in the middle of the chain is named by its own stamp,
// whether it comes alone, in a batch or in a walk.
TEST_F(CheckingClient, ASpoiltRecordIsNamedWhereverItComes) {
  const std::size_t bad = 7;
  const struct {
    Spoil spoil;
    Flaw alone;  // a single query checks no link
    Flaw inChain;
  } cases[] = {
      {Spoil::seed, Flaw::wrongSignature, Flaw::wrongSignature},
      {Spoil::link, Flaw::none, Flaw::brokenLink},
  };
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < kLength; ++i) stamps.push_back(stampOf(i));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.spoil));
    server.serveRecords(documentsOf(spoilt(records, bad, c.spoil)));
    const auto alone = checkErrorOf([&] { (void)client.getCurrentRecord(stampOf(bad)); });
    EXPECT_EQ(alone ? alone->flaw() : Flaw::none, c.alone);
    const auto inBatch = checkErrorOf([&] { (void)client.getRecords(stamps); });
    EXPECT_EQ(inBatch ? inBatch->flaw() : Flaw::none, c.alone);
    for (const bool streaming : {false, true}) {
      std::size_t handedOn = 0;
      const auto inWalk = checkErrorOf([&] {
        if (streaming) {
          client.getChain(stampOf(0), stampOf(kLength - 1), [&](auto part) {
            handedOn += part.size();
            return true;
          });
        } else {
          (void)client.getChain(stampOf(0), stampOf(kLength - 1));
        }
      });
      ASSERT_TRUE(inWalk) << streaming;
      EXPECT_EQ(inWalk->flaw(), c.inChain);
      EXPECT_EQ(inWalk->timeStamp(), stampOf(bad));
      // Nothing from the part that holds it, nor after, reached the sink.
      EXPECT_LE(handedOn, bad);
    }
  }
}

// A batch that brings a record of another stamp: the record's own stamp is
// named, and the check outweighs exchanges that failed.
TEST_F(CheckingClient, ABatchNamesTheRecordThatIsNotTheOneAsked) {
  server.serveBy([this](std::string_view path) -> std::optional<std::string> {
    if (path == "/rest/record/" + std::to_string(stampOf(4))) return records[9].document();
    if (path == "/rest/record/" + std::to_string(stampOf(6))) return std::nullopt;
    return records[2].document();
  });
  const std::vector<std::int64_t> stamps{stampOf(2), stampOf(6), stampOf(4)};
  const auto error = checkErrorOf([&] { (void)client.getRecords(stamps); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->flaw(), Flaw::notAsked);
  EXPECT_EQ(error->timeStamp(), stampOf(9));
  // The message names the stamp asked and the one that came.
  const std::string what = error->what();
  EXPECT_NE(what.find(std::to_string(stampOf(4))), std::string::npos) << what;
  EXPECT_NE(what.find(std::to_string(stampOf(9))), std::string::npos) << what;
}

// One flawed record loses nothing else: the error holds every record that
// checked out, each flawed index with its flaw, and each failed one.
TEST_F(CheckingClient, AFlawedBatchKeepsWhatCheckedOut) {
  const auto spoiltSeed = spoilt(records, 5, Spoil::seed);
  server.serveBy([&](std::string_view path) -> std::optional<std::string> {
    const std::string p(path);
    if (p == "/rest/record/" + std::to_string(stampOf(5))) return spoiltSeed[5].document();
    if (p == "/rest/record/" + std::to_string(stampOf(3))) return records[8].document();
    for (std::size_t i = 0; i < kLength; ++i) {
      if (p == "/rest/record/" + std::to_string(stampOf(i))) return records[i].document();
    }
    return std::nullopt;
  });
  std::vector<std::int64_t> stamps;
  for (std::size_t i = 0; i < kLength; ++i) stamps.push_back(stampOf(i));
  stamps.push_back(stampOf(kLength) + 1);  // no record there
  try {
    (void)client.getRecords(stamps);
    ADD_FAILURE() << "no BatchCheckError";
  } catch (const Net::Beacon::BatchCheckError& e) {
    // The first in the order asked.
    EXPECT_EQ(e.flaw(), Flaw::notAsked);
    ASSERT_EQ(e.flawed().size(), 2u);
    EXPECT_EQ(e.flawed()[0].index, 3u);
    EXPECT_EQ(e.flawed()[0].flaw, Flaw::notAsked);
    EXPECT_EQ(e.flawed()[1].index, 5u);
    EXPECT_EQ(e.flawed()[1].flaw, Flaw::wrongSignature);
    EXPECT_TRUE(e.failed().empty());
    ASSERT_EQ(e.records().size(), stamps.size());
    for (std::size_t i = 0; i < kLength; ++i) {
      EXPECT_EQ(e.records()[i].has_value(), i != 3 && i != 5) << i;
      if (e.records()[i]) {
        EXPECT_TRUE(*e.records()[i] == recordAt(i)) << i;
      }
    }
    EXPECT_FALSE(e.records().back());
  }
  // With a failure beside the flaws, the failure is kept too. One
  // connection asks in order, the misfit again at once: the last stamp's
  // is the request after the first kLength + 1.
  const Client oneByOne(server.baseUrl(), ClientOptions{.maxConnections = 1, .retries = 0,
                                                        .key = key});
  server.refuse(kLength + 2, 500);
  try {
    (void)oneByOne.getRecords(stamps);
    ADD_FAILURE() << "no BatchCheckError";
  } catch (const Net::Beacon::BatchCheckError& e) {
    EXPECT_EQ(e.flawed().size(), 2u);
    ASSERT_EQ(e.failed().size(), 1u);
    EXPECT_EQ(e.failed()[0].index, kLength);
    EXPECT_EQ(e.failed()[0].error.httpStatus(), 500);
  }
}

// Without a key nothing is checked, but an answer must still fit its
// question: one that does not, asked again, fails the exchange, naming both
// stamps.
TEST_F(CheckingClient, AClientWithoutAKeyTakesWhatFits) {
  const Client trusting(server.baseUrl());
  server.serve(200, records[3].document());
  try {
    (void)trusting.getCurrentRecord(stampOf(2));
    ADD_FAILURE() << "no FetchError";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.kind(), FetchError::Kind::protocol);
    EXPECT_NE(e.description().find(std::to_string(stampOf(2))), std::string::npos);
    EXPECT_NE(e.description().find(std::to_string(stampOf(3))), std::string::npos);
  }
  EXPECT_EQ(server.requestLines().size(), 2u);  // asked again, once
  EXPECT_TRUE(*trusting.getPreviousRecord(stampOf(4)) == recordAt(3));
  server.serveRecords(documentsOf(spoilt(records, 5, Spoil::seed)));
  EXPECT_EQ(trusting.getChain(stampOf(0), stampOf(kLength - 1)).size(), kLength);
}

}  // namespace
