#include "verify/key_fitness.hpp"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

BnPtr parameter(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return nullptr;
  return BnPtr(value);
}

// Runs the public operation a verify runs, on a small value: OpenSSL refuses
// some keys only there (an exponent as large as the modulus, an even
// modulus, and whatever else a later version refuses), which the rules of
// `unfitness` may not all name.
bool opensslVerifiesWith(EVP_PKEY* key) {
  const PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!context || EVP_PKEY_verify_recover_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) != 1) {
    return false;
  }
  const int size = EVP_PKEY_get_size(key);
  if (size <= 0) return false;
  std::vector<unsigned char> in(static_cast<std::size_t>(size)), out(in.size());
  in.back() = 2;
  std::size_t length = out.size();
  return EVP_PKEY_verify_recover(context.get(), out.data(), &length, in.data(),
                                 in.size()) == 1;
}

}  // namespace

std::string unfitness(EVP_PKEY* key) {
  const BnPtr n = parameter(key, OSSL_PKEY_PARAM_RSA_N);
  const BnPtr e = parameter(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) return "its modulus or exponent does not read";
  // An exponent of 1 makes every message its own signature, and an even one
  // has no inverse: no RSA signer uses either.
  if (BN_is_negative(e.get()) || BN_num_bits(e.get()) < 2 ||
      BN_is_word(e.get(), 2)) {
    return "an exponent below 3";
  }
  if (!BN_is_odd(e.get())) return "an even exponent";
  const int bits = BN_num_bits(n.get());
  if (bits < kMinModulusBits) {
    return "a modulus of " + std::to_string(bits) + " bits, under " +
           std::to_string(kMinModulusBits);
  }
  if (bits > kMaxModulusBits) {
    return "a modulus of " + std::to_string(bits) + " bits, over " +
           std::to_string(kMaxModulusBits);
  }
  if (bits > kLargeModulusBits && BN_num_bits(e.get()) > kMaxLargeExponentBits) {
    return "an exponent of over " + std::to_string(kMaxLargeExponentBits) +
           " bits with a modulus of over " + std::to_string(kLargeModulusBits) +
           ", which OpenSSL will not verify with";
  }
  if (!opensslVerifiesWith(key)) return "OpenSSL will not verify with it";
  return {};
}

PkeyCtxPtr verifierFor(EVP_PKEY* key) {
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), sha512()) != 1) {
    return nullptr;
  }
  return context;
}

}  // namespace Net::Beacon::detail
