// What a PublicKey holds.
#ifndef BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP
#define BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP

#include <cstddef>

#include "beacon/verify.hpp"
#include "verify/openssl.hpp"

namespace Net::Beacon::inline BEACON_ABI {

// OpenSSL's largest RSA modulus, in bytes; checkRecord keeps a signature of
// this size at most on the stack.
inline constexpr std::size_t kMaxKeyBytes = 16384 / 8;

struct PublicKey::Impl {
  detail::PkeyPtr key;   // an RSA public key, never changed once read
  std::size_t size = 0;  // of its modulus, and so of a signature, in bytes
  // Set up once for the service's signatures, then only read: a context is
  // not for two threads at once, so each check works on a duplicate
  // (EVP_PKEY_CTX_dup takes it const and only reads it, taking references),
  // which costs a thirtieth of setting one up, with its look-ups of the
  // algorithm and of SHA-512 by name.
  detail::PkeyCtxPtr verifier;
};

namespace detail {

struct KeyAccess {
  static const PublicKey::Impl& of(const PublicKey& key) { return *key.impl_; }
};

}  // namespace detail

}  // namespace Net::Beacon

#endif  // BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP
