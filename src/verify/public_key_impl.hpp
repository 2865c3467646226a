// What a PublicKey holds.
#ifndef BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP
#define BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP

#include <cstddef>

#include "beacon/verify.hpp"
#include "verify/openssl.hpp"

namespace Net::Beacon {

// OpenSSL's largest RSA modulus, in bytes; checkRecord keeps a signature of
// this size at most on the stack.
inline constexpr std::size_t kMaxKeyBytes = 16384 / 8;

struct PublicKey::Impl {
  detail::PkeyPtr key;   // an RSA public key, never changed once read
  std::size_t size = 0;  // of its modulus, and so of a signature, in bytes
};

namespace detail {

struct KeyAccess {
  static const PublicKey::Impl& of(const PublicKey& key) { return *key.impl_; }
};

}  // namespace detail

}  // namespace Net::Beacon

#endif  // BEACON_VERIFY_PUBLIC_KEY_IMPL_HPP
