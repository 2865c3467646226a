// Whether an RSA public key can be the service's, and the verify context it
// is checked with.
#ifndef BEACON_VERIFY_KEY_FITNESS_HPP
#define BEACON_VERIFY_KEY_FITNESS_HPP

#include <openssl/evp.h>

#include <string>

#include "verify/openssl.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// The fewest and most modulus bits a key may have, and the limits OpenSSL
// puts on the exponent at verify time (rsa.h: OPENSSL_RSA_SMALL_MODULUS_BITS,
// OPENSSL_RSA_MAX_PUBEXP_BITS).
inline constexpr int kMinModulusBits = 2048;
inline constexpr int kMaxModulusBits = 16384;
inline constexpr int kLargeModulusBits = 3072;
inline constexpr int kMaxLargeExponentBits = 64;

// Why `key`, an RSA public key, cannot be the service's: an exponent below
// 3 or even, a modulus of under 2048 or over 16384 bits, or a key OpenSSL
// will not verify with. Empty when it can be.
std::string unfitness(EVP_PKEY* key);

// A context set up to verify PKCS #1 v1.5 signatures of SHA-512 digests
// under `key`; null when OpenSSL will not set one up.
PkeyCtxPtr verifierFor(EVP_PKEY* key);

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_KEY_FITNESS_HPP
