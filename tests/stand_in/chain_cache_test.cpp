// The stand-in's chains: signed in every shape as the options describe
// them, kept in files read by later starts, and made again when a file is
// damaged or partial; a StandIn serves a kept chain under its key.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/chain_cache.hpp"
#include "stand_in/stand_in.hpp"

namespace {

namespace fs = std::filesystem;
using beacon_test::ChainShape;
using beacon_test::SignedChain;
using Net::Beacon::Record;

std::vector<Record> recordsOf(const SignedChain& chain) {
  std::vector<Record> records;
  for (const std::string& d : chain.documents) records.push_back(Net::Beacon::getRecord(d).value());
  return records;
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A directory of its own for each test, removed after it.
class ChainCache : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "beacon-chain-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Every name in the directory, but the lock files'.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".lock")) names.push_back(name);
    }
    return names;
  }

  fs::path dir;
  const ChainShape shape{6, 60, 0, 2048};
};

// Stamps a frequency apart, one more after a gap; status 1 first, 2 just
// after each gap, 0 elsewhere; every record and link passes under the key.
TEST_F(ChainCache, ChainsOfEveryShapeCheckOut) {
  const ChainShape shapes[] = {{1, 60, 0}, {5, 60, 0}, {10, 30, 3}, {6, 1, 1}, {4, 60, 4}};
  for (const ChainShape& s : shapes) {
    const SignedChain chain = beacon_test::signChain(s);
    const std::string label = std::to_string(s.length) + "/" + std::to_string(s.frequency) +
                              "/" + std::to_string(s.gapEvery);
    const auto records = recordsOf(chain);
    ASSERT_EQ(records.size(), s.length) << label;
    std::int64_t expected = beacon_test::StandIn::kFirstTimeStamp;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const bool afterGap = i > 0 && s.gapEvery > 0 && i % s.gapEvery == 0;
      if (i > 0) expected += afterGap ? 2 * s.frequency : s.frequency;
      EXPECT_EQ(records[i].timeStamp(), expected) << label << " record " << i;
      EXPECT_EQ(records[i].statusCode(), i == 0 ? 1 : afterGap ? 2 : 0) << label << " record " << i;
      EXPECT_EQ(records[i].frequency(), s.frequency) << label;
    }
    const auto key = Net::Beacon::PublicKey::fromPem(chain.publicKeyPem());
    EXPECT_EQ(Net::Beacon::checkChain(records, key), std::nullopt) << label;
  }
}

// The second call reads what the first signed: the same key, which a new
// signing would not give, and a single whole file, nothing half written.
TEST_F(ChainCache, AChainIsSignedOnceThenRead) {
  std::ostringstream log;
  const SignedChain first = beacon_test::keptChain(dir, shape, &log);
  EXPECT_NE(log.str().find("signing a chain of 6 records"), std::string::npos) << log.str();
  log.str("");
  const SignedChain again = beacon_test::keptChain(dir, shape, &log);
  EXPECT_EQ(again.privateKeyPem, first.privateKeyPem);
  EXPECT_EQ(again.documents, first.documents);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(files(), std::vector<std::string>{beacon_test::keptChainFile(dir, shape)
                                                  .filename()
                                                  .string()});
}

// Each of these is ignored and the chain signed again (a new key), and
// the file made whole.
TEST_F(ChainCache, ADamagedOrPartialFileIsMadeAgain) {
  const fs::path file = beacon_test::keptChainFile(dir, shape);
  const struct {
    const char* name;
    std::string (*damage)(const std::string& whole, const SignedChain& chain);
  } damages[] = {
      {"empty", [](const std::string&, const SignedChain&) { return std::string(); }},
      {"cut in half",
       [](const std::string& w, const SignedChain&) { return w.substr(0, w.size() / 2); }},
      {"its last byte missing",
       [](const std::string& w, const SignedChain&) { return w.substr(0, w.size() - 1); }},
      {"a byte more", [](const std::string& w, const SignedChain&) { return w + "\n"; }},
      {"a byte changed",
       [](const std::string& w, const SignedChain&) {
         std::string d = w;
         d[d.size() / 2] ^= 1;
         return d;
       }},
      {"a record left out, digest made again",
       [](const std::string&, const SignedChain& c) {
         SignedChain fewer = c;
         fewer.documents.pop_back();
         return beacon_test::chainFileBytes(ChainShape{6, 60, 0, 2048}, fewer);
       }},
      {"of another shape",
       [](const std::string&, const SignedChain& c) {
         SignedChain more = c;
         more.documents.push_back(c.documents.back());
         return beacon_test::chainFileBytes(ChainShape{7, 60, 0, 2048}, more);
       }},
      {"not a key",
       [](const std::string&, const SignedChain& c) {
         SignedChain keyless = c;
         keyless.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
         return beacon_test::chainFileBytes(ChainShape{6, 60, 0, 2048}, keyless);
       }},
      {"garbage", [](const std::string&, const SignedChain&) { return std::string(5000, 'x'); }},
  };
  for (const auto& d : damages) {
    const SignedChain kept = beacon_test::keptChain(dir, shape);
    write(file, d.damage(contentsOf(file), kept));
    const SignedChain made = beacon_test::keptChain(dir, shape);
    EXPECT_NE(made.privateKeyPem, kept.privateKeyPem) << d.name;
    const auto records = recordsOf(made);
    EXPECT_EQ(records.size(), shape.length) << d.name;
    EXPECT_EQ(Net::Beacon::checkChain(
                  records, Net::Beacon::PublicKey::fromPem(made.publicKeyPem())),
              std::nullopt)
        << d.name;
    const auto reread = beacon_test::chainFromFileBytes(contentsOf(file), shape);
    ASSERT_TRUE(reread) << d.name;
    EXPECT_EQ(reread->privateKeyPem, made.privateKeyPem) << d.name;
  }
}

// A file that a writer stopped midway left under its other name is not
// read, and goes once the chain is made again.
TEST_F(ChainCache, APartLeftByAStoppedWriterIsRemoved) {
  const fs::path file = beacon_test::keptChainFile(dir, shape);
  write(file.string() + ".writing.99999", "half of a file");
  const SignedChain made = beacon_test::keptChain(dir, shape);
  EXPECT_EQ(beacon_test::keptChain(dir, shape).privateKeyPem, made.privateKeyPem);
  EXPECT_EQ(files(), std::vector<std::string>{file.filename().string()});
}

TEST_F(ChainCache, EachShapeHasAFileOfItsOwn) {
  const ChainShape shapes[] = {
      {6, 60, 0, 2048}, {7, 60, 0, 2048}, {6, 30, 0, 2048}, {6, 60, 2, 2048}, {6, 60, 0, 3072}};
  std::vector<fs::path> names;
  for (const ChainShape& s : shapes) {
    for (const fs::path& n : names) EXPECT_NE(beacon_test::keptChainFile(dir, s), n);
    names.push_back(beacon_test::keptChainFile(dir, s));
  }
  const SignedChain chain = beacon_test::signChain(shape);
  const std::string bytes = beacon_test::chainFileBytes(shape, chain);
  ASSERT_TRUE(beacon_test::chainFromFileBytes(bytes, shape));
  for (const ChainShape& s : shapes) {
    if (s == shape) continue;
    EXPECT_FALSE(beacon_test::chainFromFileBytes(bytes, s))
        << s.length << "/" << s.frequency << "/" << s.gapEvery << "/" << s.keyBits;
  }
}

// Processes (here threads) started together wait for one to sign.
TEST_F(ChainCache, CallsAtOnceSignOnce) {
  const ChainShape longer{200, 60, 0, 2048};
  std::vector<std::string> keys(4);
  std::vector<std::thread> threads;
  for (std::string& key : keys) {
    threads.emplace_back([&] { key = beacon_test::keptChain(dir, longer).privateKeyPem; });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& key : keys) EXPECT_EQ(key, keys.front());
}

// Where nothing can be written the chain is still made, and the log says
// why it was not kept.
TEST_F(ChainCache, AChainThatCannotBeKeptIsStillMade) {
  const fs::path notADirectory = dir / "a-file";
  write(notADirectory, "");
  std::ostringstream log;
  const SignedChain made = beacon_test::keptChain(notADirectory / "cache", shape, &log);
  EXPECT_EQ(made.documents.size(), shape.length);
  EXPECT_NE(log.str().find("cannot keep the chain"), std::string::npos) << log.str();
}

TEST_F(ChainCache, AStandInServesAKeptChainUnderItsKey) {
  const ChainShape gappy{12, 30, 4, 2048};
  SignedChain chain = beacon_test::keptChain(dir, gappy);
  const std::string pem = chain.publicKeyPem();
  const std::vector<std::string> documents = chain.documents;
  const beacon_test::StandIn server({}, std::move(chain.documents), pem);
  EXPECT_EQ(server.publicKeyPem(), pem);
  EXPECT_EQ(server.chain(), documents);
  const Net::Beacon::Client client(server.baseUrl());
  const auto walked = client.getChain(server.timeStamp(0), server.timeStamp(11));
  ASSERT_EQ(walked.size(), 12u);
  EXPECT_EQ(Net::Beacon::checkChain(walked, Net::Beacon::PublicKey::fromPem(pem)),
            std::nullopt);
}

}  // namespace
