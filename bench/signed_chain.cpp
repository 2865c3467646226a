/*
 * Signs the runs on one thread each, then writes each record out as a document and decodes it in
 * run order, so callers get what the library's own decoder produces. Both functions keep their
 * result in a local static and return a reference to it.
 */
#include "signed_chain.hpp"

#include <cstdint>
#include <stdexcept>
#include <thread>

#include "beacon/decode.hpp"
#include "documents.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace beacon_bench {

namespace {

// Must divide kChainLength exactly, or the division below drops the remainder: 10000 / 8 gives
// 1250 a run.
constexpr std::size_t kRuns = 8;
constexpr std::int64_t kFrequency = 60;
constexpr std::int64_t kFirstTimeStamp = 1766246400;

}  // namespace

const std::vector<Net::Beacon::Record>& signedChain() {
  static const std::vector<Net::Beacon::Record> chain = [] {
    const beacon_test::Signer signer(dataFile("test-private-key.pem"));
    constexpr std::size_t kRunLength = kChainLength / kRuns;
    std::vector<int> statuses(kRunLength, 0);
    statuses[0] = 1;
    std::vector<std::vector<beacon_test::Fields>> runs(kRuns);
    std::vector<std::thread> signers;
    for (std::size_t r = 0; r < kRuns; ++r) {
      signers.emplace_back([&, r] {
        // Run 1 starts 1250 * 60 = 75000 after run 0, at 1766321400.
        const auto first = kFirstTimeStamp +
                           static_cast<std::int64_t>(r * kRunLength) * kFrequency;
        // Each thread assigns only its own element of the presized vector, so no lock is needed.
        runs[r] = signer.chain(statuses, first, kFrequency,
                               static_cast<unsigned>(r + 1));
      });
    }
    for (std::thread& t : signers) t.join();
    std::vector<Net::Beacon::Record> records;
    records.reserve(kChainLength);
    for (const auto& run : runs) {
      for (const beacon_test::Fields& f : run) {
        const auto record = Net::Beacon::getRecord(f.document());
        if (!record) throw std::logic_error("a signed record does not decode");
        records.push_back(*record);
      }
    }
    return records;
  }();
  return chain;
}

const std::string& signedChainKeyPem() {
  static const std::string pem = dataFile("test-public-key.pem");
  return pem;
}

}  // namespace beacon_bench
