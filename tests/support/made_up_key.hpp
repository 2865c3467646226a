// RSA public keys of any shape, for the rules a key must meet.
#ifndef BEACON_TESTS_SUPPORT_MADE_UP_KEY_HPP
#define BEACON_TESTS_SUPPORT_MADE_UP_KEY_HPP

#include <string>

namespace beacon_test {

// A PEM "PUBLIC KEY" block holding a random modulus of exactly
// `modulusBits` bits (odd unless `evenModulus`) and the exponent spelled by
// `exponentHex`. No private key stands behind it: OpenSSL cannot tell, and
// the key's shape is all that is tested. Throws std::runtime_error when
// OpenSSL will not make it.
std::string madeUpKeyPem(int modulusBits, const std::string& exponentHex,
                         bool evenModulus = false);

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_MADE_UP_KEY_HPP
