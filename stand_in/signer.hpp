// Records signed in the service's format, with keys of the tests' own.
//
// Written apart from the library's checks, from the format alone, so that
// the two can catch each other's mistakes.
#ifndef BEACON_STAND_IN_SIGNER_HPP
#define BEACON_STAND_IN_SIGNER_HPP

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "stand_in/documents.hpp"

typedef struct evp_pkey_st EVP_PKEY;  // as OpenSSL declares it

namespace beacon_test {

class Signer {
 public:
  // From a PEM private RSA key; throws std::runtime_error when it does not
  // read.
  explicit Signer(const std::string& privateKeyPem);
  // A fresh RSA key of `bits` bits.
  static Signer generated(int bits = 2048);

  // The public half, as a PEM "PUBLIC KEY" block, and the key itself, as
  // an unencrypted PEM "PRIVATE KEY" block (for a chain kept in a file).
  std::string publicKeyPem() const;
  std::string privateKeyPem() const;

  // Sets `fields.signatureValue` (least significant byte first, as the
  // service spells it) and `fields.outputValue` from the other six fields,
  // which must hold decimal integers and hexadecimal values.
  void sign(Fields& fields) const;

  // A record of these fields, signed: `seedValue` and `previousOutputValue`
  // hexadecimal, its version that of the service's records.
  Fields record(int status, std::int64_t timeStamp, std::int64_t frequency,
                std::string seedValue, std::string previousOutputValue) const;

  // Records with these status codes, oldest first, each linked to the one
  // before (a 1 starts from zeros; a 2 comes after a gap of one record) and
  // signed.
  std::vector<Fields> chain(std::span<const int> statuses,
                            std::int64_t firstTimeStamp,
                            std::int64_t frequency, unsigned seed = 1) const;

 private:
  explicit Signer(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_SIGNER_HPP
