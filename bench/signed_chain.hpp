// A long chain of genuine records for the chain-checking benchmarks.
#ifndef BEACON_BENCH_SIGNED_CHAIN_HPP
#define BEACON_BENCH_SIGNED_CHAIN_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "beacon/record.hpp"

namespace beacon_bench {

inline constexpr std::size_t kChainLength = 10000;

// kChainLength distinct records, oldest first, each signed with the tests'
// key (tests/data/test-private-key.pem) and every link holding. Signing is
// the slow part (about a millisecond a record) and each record's signature
// covers the output of the one before, so the chain is eight runs, each
// starting a new chain (status 1) where the one before ended, signed side by
// side once, at the first call.
const std::vector<Net::Beacon::Record>& signedChain();

// The public key that verifies them, as PEM.
const std::string& signedChainKeyPem();

}  // namespace beacon_bench

#endif  // BEACON_BENCH_SIGNED_CHAIN_HPP
