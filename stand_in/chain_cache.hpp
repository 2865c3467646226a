// Chains of the stand-in signed once and kept in files, so that a long one,
// which takes a minute or two to sign (each record holds the output of the
// one before, so they are signed one after another), costs that only once
// per build tree. Each file holds the private key and the documents, ends
// with a SHA-256 of all before it, and is written under another name and
// renamed, so that a reader finds a whole file or none; a file that does
// not read whole is made again.
#ifndef BEACON_STAND_IN_CHAIN_CACHE_HPP
#define BEACON_STAND_IN_CHAIN_CACHE_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_test {

// A chain as StandInOptions describes one, and the size of its key.
struct ChainShape {
  std::size_t length = 8;
  std::int64_t frequency = 60;
  std::size_t gapEvery = 0;  // 0: no gap
  int keyBits = 2048;

  friend bool operator==(const ChainShape&, const ChainShape&) = default;
};

// A chain and the key that signed it.
struct SignedChain {
  std::string privateKeyPem;
  std::vector<std::string> documents;  // oldest first

  // The public half of the key, as a PEM "PUBLIC KEY" block.
  std::string publicKeyPem() const;
};

// The longest chain kept in a file; a longer one is signed each time.
inline constexpr std::size_t kLongestKept = 100000;

// A chain of `shape` from StandIn::kFirstTimeStamp, as StandIn makes one,
// signed with a fresh key.
SignedChain signChain(const ChainShape& shape);

// The file of `directory` that keeps the chain of `shape`.
std::filesystem::path keptChainFile(const std::filesystem::path& directory,
                                    const ChainShape& shape);

// The chain of `shape` kept in `directory`, signed and kept there first
// when its file is missing or does not read whole. One longer than
// kLongestKept is signed and not kept, and so is one whose file cannot be
// written. Processes that ask for the same chain at once sign it once.
// `log`, when given, is told of the signing and of a file not written.
SignedChain keptChain(const std::filesystem::path& directory, const ChainShape& shape,
                      std::ostream* log = nullptr);

// The contents of the file that keeps `chain`, and back: nothing when
// `bytes` are not the whole, undamaged file of a chain of `shape`.
std::string chainFileBytes(const ChainShape& shape, const SignedChain& chain);
std::optional<SignedChain> chainFromFileBytes(std::string_view bytes, const ChainShape& shape);

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_CHAIN_CACHE_HPP
