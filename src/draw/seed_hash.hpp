// SHA-256 of seed + "," + decimal(i) for one seed and many i: the bytes
// seed + "," are hashed once, and each i goes on from a copy of that state,
// so that a long seed costs nothing per value.
#ifndef BEACON_DRAW_SEED_HASH_HPP
#define BEACON_DRAW_SEED_HASH_HPP

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// A SHA-256 digest, most significant byte first.
using Digest = std::array<unsigned char, 32>;

class SeedHash {
 public:
  // Throws `std::runtime_error` when OpenSSL cannot run SHA-256.
  explicit SeedHash(std::string_view seed);
  SeedHash(const SeedHash&) = delete;
  SeedHash& operator=(const SeedHash&) = delete;
  ~SeedHash();

  // The digest of seed + "," + the decimal digits of `i`. Throws as the
  // constructor does.
  Digest operator()(std::uint64_t i);

 private:
  struct State;  // OpenSSL's, kept out of the draws' sight
  std::unique_ptr<State> state_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_DRAW_SEED_HASH_HPP
