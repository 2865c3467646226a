// OpenSSL 3 deprecates its SHA256_* functions for the EVP interface, but
// EVP cannot continue a digest from a saved state without copying a context
// of the provider's, which allocates, frees and wipes memory every time: 170
// to 220 ns a value here, against 80 to 90 ns for a copy of SHA256_CTX, and
// the draws' whole budget is about 190 ns a value. So the older functions
// are used where the OpenSSL at hand still has them, EVP where it does not.
// The macro must come before the first OpenSSL header.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "draw/seed_hash.hpp"

#include <charconv>  // std::to_chars
#include <stdexcept>

#if defined(OPENSSL_NO_DEPRECATED_3_0)
#include "verify/openssl.hpp"
#endif

namespace Net::Beacon::inline BEACON_ABI::detail {
namespace {

[[noreturn]] void fail() {
  throw std::runtime_error("beacon: OpenSSL failed to run SHA-256");
}

void require(int ok) {
  if (ok != 1) fail();
}

// The decimal digits of `i`, no sign, no leading zeros.
struct Digits {
  explicit Digits(std::uint64_t i) noexcept
      : end(std::to_chars(text, text + sizeof text, i).ptr) {}
  std::size_t size() const noexcept { return static_cast<std::size_t>(end - text); }

  char text[20];  // 18446744073709551615
  char* end;
};

}  // namespace

#if !defined(OPENSSL_NO_DEPRECATED_3_0)

struct SeedHash::State {
  SHA256_CTX prefix;  // has taken in seed + ","; never finished
};

SeedHash::SeedHash(std::string_view seed) : state_(std::make_unique<State>()) {
  require(SHA256_Init(&state_->prefix));
  require(SHA256_Update(&state_->prefix, seed.data(), seed.size()));
  require(SHA256_Update(&state_->prefix, ",", 1));
}

Digest SeedHash::operator()(std::uint64_t i) {
  const Digits digits(i);
  SHA256_CTX work = state_->prefix;
  Digest digest;
  require(SHA256_Update(&work, digits.text, digits.size()));
  require(SHA256_Final(digest.data(), &work));
  return digest;
}

#else  // an OpenSSL without its deprecated functions

namespace {

// Fetched once, as OpenSSL advises. Kept for the life of the process.
const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::runtime_error("beacon: OpenSSL offers no SHA-256");
  return md;
}

MdCtxPtr newContext() {
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context) fail();
  return context;
}

}  // namespace

struct SeedHash::State {
  MdCtxPtr prefix = newContext();  // has taken in seed + ","; never finished
  MdCtxPtr work = newContext();    // a copy of prefix, for one value at a time
};

SeedHash::SeedHash(std::string_view seed) : state_(std::make_unique<State>()) {
  require(EVP_DigestInit_ex2(state_->prefix.get(), sha256(), nullptr));
  require(EVP_DigestUpdate(state_->prefix.get(), seed.data(), seed.size()));
  require(EVP_DigestUpdate(state_->prefix.get(), ",", 1));
}

Digest SeedHash::operator()(std::uint64_t i) {
  const Digits digits(i);
  Digest digest;
  require(EVP_MD_CTX_copy_ex(state_->work.get(), state_->prefix.get()));
  require(EVP_DigestUpdate(state_->work.get(), digits.text, digits.size()));
  require(EVP_DigestFinal_ex(state_->work.get(), digest.data(), nullptr));
  return digest;
}

#endif

SeedHash::~SeedHash() = default;

}  // namespace Net::Beacon::detail
