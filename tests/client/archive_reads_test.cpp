// A Client reading through an archive: what the archive holds is not asked
// of the service, what the service sends is added, and a checking Client
// adds only what checked out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_files.hpp"
#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"
#include "stand_in/documents.hpp"

namespace {

using beacon_test::StandIn;
using Net::Beacon::Archive;
using Net::Beacon::ArchiveError;
using Net::Beacon::CheckError;
using Net::Beacon::Client;
using Net::Beacon::ClientOptions;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;

constexpr std::int64_t kT = StandIn::kFirstTimeStamp;

class ArchiveReads : public ::testing::Test {
 protected:
  void SetUp() override { beacon_test::useNoProxy(); }

  ClientOptions through(bool checking = false) const {
    ClientOptions options;
    options.archive = folder.file("chain.archive");
    if (checking) options.key = PublicKey::fromPem(server.publicKeyPem());
    return options;
  }
  std::size_t asked() const { return server.requestsReceived(); }

  beacon_test::TestFolder folder;
  StandIn server{0, 120};
};

TEST_F(ArchiveReads, WhatIsArchivedIsNotAskedAgain) {
  for (const bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking" : "unchecked");
    std::filesystem::remove(folder.file("chain.archive"));
    const Client client(server.baseUrl(), through(checking));
    const std::int64_t one = server.timeStamp(5);
    const auto first = client.getCurrentRecord(one);
    ASSERT_TRUE(first);
    std::size_t before = asked();
    EXPECT_TRUE(*client.getCurrentRecord(one) == *first);
    EXPECT_EQ(asked(), before);

    // A batch asks only for what the archive lacks, and keeps each failure
    // at its place among the stamps asked.
    const std::vector<std::int64_t> stamps{server.timeStamp(4), one, kT + 1, server.timeStamp(6)};
    before = asked();
    const auto records = client.getRecords(stamps);
    EXPECT_EQ(asked() - before, 3u);
    for (const std::size_t i : {0u, 1u, 3u}) EXPECT_TRUE(records[i]) << i;
    EXPECT_FALSE(records[2]);
    before = asked();
    (void)client.getRecords(stamps);
    EXPECT_EQ(asked() - before, 1u);  // the stamp with no record
    server.refuse(1, 500);
    try {
      (void)client.getRecords(std::vector<std::int64_t>{one, kT + 2, server.timeStamp(6)});
      ADD_FAILURE() << "no BatchError";
    } catch (const Net::Beacon::BatchError& e) {
      ASSERT_EQ(e.failed().size(), 1u);
      EXPECT_EQ(e.failed()[0].index, 1u);
      EXPECT_TRUE(e.records()[0] && e.records()[2]);
    }
    server.refuse(0);
  }
}

// A second walk of an archived stretch asks the service nothing for it, its
// first request and its step past the end included; a walk past it asks
// only for the rest.
TEST_F(ArchiveReads, ASecondWalkOfAnArchivedStretchAsksNothing) {
  for (const bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking" : "unchecked");
    std::filesystem::remove(folder.file("chain.archive"));
    const Client client(server.baseUrl(), through(checking));
    const std::int64_t from = server.timeStamp(10), to = server.timeStamp(70);
    const auto walked = client.getChain(from, to);
    ASSERT_EQ(walked.size(), 61u);
    std::size_t before = asked();
    const auto again = client.getChain(from, to);
    EXPECT_EQ(asked(), before);
    ASSERT_EQ(again.size(), walked.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(again[i] == walked[i]) << i;

    before = asked();
    const auto longer = client.getChain(from, server.timeStamp(119));
    EXPECT_EQ(longer.size(), 110u);
    EXPECT_LE(asked() - before, 49u + 16u);  // the rest, and a window at most
    const Archive archive(folder.file("chain.archive"), {.readOnly = true});
    EXPECT_EQ(archive.size(), 110u);
  }
}

// A checking Client checks what it reads from the archive, and adds only
// what checked out.
TEST_F(ArchiveReads, ACheckingClientAddsAndGivesOnlySoundRecords) {
  auto spoilt = beacon_test::withText(server.chain()[3], "seedValue", std::string(128, 'A'));
  {
    Archive archive(folder.file("chain.archive"));
    const Record bad = *Net::Beacon::getRecord(spoilt);
    (void)archive.put(std::span<const Record>(&bad, 1));
  }
  const Client client(server.baseUrl(), through(true));
  try {
    (void)client.getCurrentRecord(server.timeStamp(3));
    ADD_FAILURE() << "no CheckError";
  } catch (const CheckError& e) {
    EXPECT_EQ(e.flaw(), Flaw::wrongSignature);
  }
  server.serve(200, beacon_test::withText(server.chain()[4], "seedValue", std::string(128, 'B')));
  EXPECT_THROW((void)client.getCurrentRecord(server.timeStamp(4)), CheckError);
  const Archive archive(folder.file("chain.archive"), {.readOnly = true});
  EXPECT_FALSE(archive.get(server.timeStamp(4)));
}

// A checking walk stores what checked out, and never a record that came
// with a sound link but a signature that does not verify: here the one
// after a gap, which the walk asks for as the next of the one before.
TEST_F(ArchiveReads, ACheckingWalkStoresNoRecordThatFailsItsChecks) {
  StandIn gapped(beacon_test::StandInOptions{.chainLength = 8, .gapEvery = 3});
  std::vector<std::string> documents = gapped.chain();
  documents[3] = beacon_test::withText(documents[3], "signatureValue", std::string(1024, 'C'));
  gapped.serveRecords(documents);
  ClientOptions options = through();
  options.key = PublicKey::fromPem(gapped.publicKeyPem());
  const Client client(gapped.baseUrl(), options);
  EXPECT_ANY_THROW((void)client.getChain(gapped.timeStamp(0), gapped.timeStamp(7)));
  const Archive archive(folder.file("chain.archive"), {.readOnly = true});
  EXPECT_FALSE(archive.get(gapped.timeStamp(3)));
  EXPECT_TRUE(archive.get(gapped.timeStamp(2)));
}

TEST_F(ArchiveReads, AFileThatIsNoArchiveIsRefused) {
  beacon_test::writeFile(folder.file("chain.archive"), "not an archive at all");
  try {
    const Client client(server.baseUrl(), through());
    ADD_FAILURE() << "no ArchiveError";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveError::Kind::notAnArchive);
  }
  EXPECT_EQ(beacon_test::fileBytes(folder.file("chain.archive")), "not an archive at all");
}

}  // namespace
