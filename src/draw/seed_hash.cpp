#include "draw/seed_hash.hpp"

#include <openssl/evp.h>

#include <charconv>  // std::to_chars
#include <stdexcept>

namespace Net::Beacon::detail {
namespace {

// Fetched once, as OpenSSL advises: an implicit fetch on every use costs a
// look-up each time. Kept for the life of the process.
const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) {
    throw std::runtime_error("beacon: OpenSSL offers no SHA-256");
  }
  return md;
}

void require(int ok) {
  if (ok != 1) throw std::runtime_error("beacon: OpenSSL failed to run SHA-256");
}

MdCtxPtr newContext() {
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context) throw std::runtime_error("beacon: OpenSSL failed to run SHA-256");
  return context;
}

}  // namespace

SeedHash::SeedHash(std::string_view seed) : prefix_(newContext()), work_(newContext()) {
  require(EVP_DigestInit_ex2(prefix_.get(), sha256(), nullptr));
  require(EVP_DigestUpdate(prefix_.get(), seed.data(), seed.size()));
  require(EVP_DigestUpdate(prefix_.get(), ",", 1));
}

Digest SeedHash::operator()(std::uint64_t i) {
  char digits[20];  // 18446744073709551615
  const char* const end = std::to_chars(digits, digits + sizeof digits, i).ptr;
  Digest digest;
  require(EVP_MD_CTX_copy_ex(work_.get(), prefix_.get()));
  require(EVP_DigestUpdate(work_.get(), digits, static_cast<std::size_t>(end - digits)));
  require(EVP_DigestFinal_ex(work_.get(), digest.data(), nullptr));
  return digest;
}

}  // namespace Net::Beacon::detail
