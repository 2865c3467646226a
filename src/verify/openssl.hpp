// Owning handles for the OpenSSL objects the checks use, SHA-512 fetched
// once, and a guard that leaves the thread's OpenSSL error queue as it found
// it.
#ifndef BEACON_VERIFY_OPENSSL_HPP
#define BEACON_VERIFY_OPENSSL_HPP

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

template <auto free>
struct Freer {
  template <class T>
  void operator()(T* p) const noexcept {
    free(p);
  }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BN_free>>;

// Fetched once: OpenSSL's advice, since an implicit fetch on every use costs
// a look-up each time. Kept for the life of the process.
inline const EVP_MD* sha512() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  if (md == nullptr) {
    throw std::runtime_error("beacon: OpenSSL offers no SHA-512");
  }
  return md;
}

// OpenSSL reports failures on a per-thread queue; a failed check is an answer
// here, not an error, so what it queued is dropped rather than left for the
// caller's own use of OpenSSL to trip over.
class ErrorMark {
 public:
  ErrorMark() noexcept { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_OPENSSL_HPP
