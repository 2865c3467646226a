// Chains of records signed with a key of the tests' own, of any shape: the
// stand-in serves them, and a checking Client is given the key.
#ifndef BEACON_TESTS_SUPPORT_SIGNED_CHAIN_HPP
#define BEACON_TESTS_SUPPORT_SIGNED_CHAIN_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace beacon_test {

// One key for the whole test program: making one takes a while.
inline const Signer& testSigner() {
  static const Signer s = Signer::generated();
  return s;
}

// A record to sign: at `ts`, of `frequency`, with `status` (1 starts from
// zeros; any other holds the output of the record before).
struct Planned {
  std::int64_t ts;
  std::int64_t frequency;
  int status;
};

// `n` records `step` apart from `first`, the first with `status` and the
// others 0, each of `frequency` (`step` unless given).
inline std::vector<Planned> run(std::int64_t first, std::int64_t step, std::size_t n,
                                int status,
                                std::optional<std::int64_t> frequency = std::nullopt) {
  std::vector<Planned> planned;
  for (std::size_t i = 0; i < n; ++i) {
    planned.push_back({first + step * static_cast<std::int64_t>(i), frequency.value_or(step),
                       i == 0 ? status : 0});
  }
  return planned;
}

inline std::vector<Planned> operator+(std::vector<Planned> a, const std::vector<Planned>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The planned records, signed with `testSigner()`, each linked as its
// status says.
inline std::vector<Fields> signedRecords(const std::vector<Planned>& planned) {
  std::mt19937_64 random(7);
  std::vector<Fields> records;
  for (const Planned& p : planned) {
    Fields f;
    f.version = "Version 1.0";
    f.frequency = std::to_string(p.frequency);
    f.timeStamp = std::to_string(p.ts);
    f.seedValue = randomHex(random, 128);
    f.previousOutputValue = p.status == 1 || records.empty() ? std::string(128, '0')
                                                             : records.back().outputValue;
    f.statusCode = std::to_string(p.status);
    testSigner().sign(f);
    records.push_back(f);
  }
  return records;
}

inline std::vector<std::string> documentsOf(const std::vector<Fields>& records) {
  std::vector<std::string> documents;
  for (const Fields& f : records) documents.push_back(f.document());
  return documents;
}

inline std::vector<std::string> signedChain(const std::vector<Planned>& planned) {
  return documentsOf(signedRecords(planned));
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_SIGNED_CHAIN_HPP
