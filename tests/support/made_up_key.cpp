/*
 * Builds an RSA public key from two numbers alone, a random modulus and a given exponent, and
 * returns it as PEM text. The numbers go into a parameter list, EVP_PKEY_fromdata makes a key of
 * that list, and a memory BIO collects the PEM. A step that fails throws through fail, which names
 * the call, and the Freer deleters release what was made before it.
 */
#include "support/made_up_key.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace beacon_test {

namespace {

template <auto free>
struct Freer {
  template <class T>
  void operator()(T* p) const noexcept {
    free(p);
  }
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("made-up key: ") + what);
}

}  // namespace

std::string madeUpKeyPem(int modulusBits, const std::string& exponentHex,
                         bool evenModulus) {
  const std::unique_ptr<BIGNUM, Freer<BN_free>> n(BN_new());
  if (!n || BN_rand(n.get(), modulusBits, BN_RAND_TOP_ONE,
                    evenModulus ? BN_RAND_BOTTOM_ANY : BN_RAND_BOTTOM_ODD) != 1) {
    fail("BN_rand");
  }
  // BN_RAND_BOTTOM_ANY leaves bit 0 to chance, so clearing it is what makes the modulus surely
  // even.
  if (evenModulus && BN_clear_bit(n.get(), 0) != 1) fail("BN_clear_bit");
  BIGNUM* exponent = nullptr;
  // Given a null pointer, BN_hex2bn allocates the number itself; "10001" gives 65537.
  if (BN_hex2bn(&exponent, exponentHex.c_str()) == 0) fail("BN_hex2bn");
  const std::unique_ptr<BIGNUM, Freer<BN_free>> e(exponent);

  const std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD_free>> build(
      OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    fail("OSSL_PARAM_BLD");
  }
  const std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM_free>> params(
      OSSL_PARAM_BLD_to_param(build.get()));
  const std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* made = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    fail("EVP_PKEY_fromdata");
  }
  const std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>> key(made);

  const std::unique_ptr<BIO, Freer<BIO_free>> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
    fail("PEM_write_bio_PUBKEY");
  }
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text must be copied out before bio is
  // destroyed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) fail("BIO_get_mem_data");
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace beacon_test
