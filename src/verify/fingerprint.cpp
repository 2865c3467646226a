/*
 * Names a public key by the SHA-256 of its DER encoding, as 64 lower-case hexadecimal digits, so
 * the same key gives the same text.
 */
#include <openssl/sha.h>

#include <new>
#include <string>

#include "beacon/verify.hpp"
#include "verify/openssl.hpp"
#include "verify/public_key_impl.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::string fingerprint(const PublicKey& key) {
  const detail::ErrorMark mark;
  EVP_PKEY* const pkey = detail::KeyAccess::of(key).key.get();
  // i2d_PUBKEY writes SubjectPublicKeyInfo, the form a PUBLIC KEY block
  // holds, whatever the key was read from.
  const int length = i2d_PUBKEY(pkey, nullptr);
  if (length <= 0) throw std::bad_alloc();
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  // The null call above gave only the length; this one writes the bytes and moves `out` past them,
  // so it gets a pointer of its own.
  if (i2d_PUBKEY(pkey, &out) != length) throw std::bad_alloc();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (EVP_Digest(der.data(), der.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const unsigned char byte : digest) {
    // High half first: 0xa7 gives 10, 'a', then 7.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace Net::Beacon
