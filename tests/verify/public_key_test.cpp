#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/data.hpp"

namespace {

using beacon_test::testData;
using Net::Beacon::PublicKey;

static_assert(std::is_nothrow_copy_constructible_v<PublicKey>);
static_assert(std::is_nothrow_move_constructible_v<PublicKey>);
static_assert(!std::is_default_constructible_v<PublicKey>);

// `pem`'s block under another name.
std::string renamed(std::string pem, const std::string& from,
                    const std::string& to) {
  for (std::size_t at; (at = pem.find(from)) != std::string::npos;) {
    pem.replace(at, from.size(), to);
  }
  return pem;
}

TEST(PublicKey, ACertificateCarriesTheSameKeyAsItsPublicKeyBlock) {
  const PublicKey key = PublicKey::fromPem(testData("service-key.pem"));
  const PublicKey fromCertificate =
      PublicKey::fromPem(testData("service-certificate.pem"));
  EXPECT_TRUE(key == fromCertificate);
  EXPECT_FALSE(key == PublicKey::fromPem(testData("test-public-key.pem")));
}

TEST(PublicKey, TextAroundTheBlockIsIgnored) {
  const std::string pem = testData("service-key.pem");
  EXPECT_TRUE(PublicKey::fromPem("The service's key:\n" + pem + "\nend\n") ==
              PublicKey::fromPem(pem));
}

TEST(PublicKey, CopiesAndMovedFromKeysStillHoldTheKey) {
  PublicKey key = PublicKey::fromPem(testData("service-key.pem"));
  const PublicKey copy = key;
  const PublicKey moved = std::move(key);
  EXPECT_TRUE(copy == moved);
  EXPECT_TRUE(key == moved);  // NOLINT(bugprone-use-after-move): kept usable
}

TEST(PublicKey, AnythingButAnRsaPublicKeyIsRefused) {
  const std::string rsa = testData("test-public-key.pem");
  std::string damaged = rsa;
  damaged[damaged.size() / 2] = '*';
  std::string cutShort = rsa.substr(0, rsa.find("-----END"));
  const struct {
    const char* what;
    std::string pem;
  } cases[] = {
      {"empty", ""},
      {"no PEM block", "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAv5tsXHJGkmM7"},
      {"damaged base64", damaged},
      {"no END line", cutShort},
      {"an EC key", testData("ec-public-key.pem")},
      {"a private key", testData("test-private-key.pem")},
      {"a public key named a private one",
       renamed(rsa, "PUBLIC KEY", "RSA PRIVATE KEY")},
      {"another kind of block", renamed(rsa, "PUBLIC KEY", "X509 CRL")},
      {"a certificate named a public key",
       renamed(testData("service-certificate.pem"), "CERTIFICATE",
               "PUBLIC KEY")},
      {"a public key named a certificate",
       renamed(rsa, "PUBLIC KEY", "CERTIFICATE")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW((void)PublicKey::fromPem(c.pem), std::invalid_argument) << c.what;
  }
}

TEST(PublicKey, ThePrivateKeyRefusalSaysWhy) {
  try {
    (void)PublicKey::fromPem(testData("test-private-key.pem"));
    FAIL() << "a private key was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("private key"), std::string::npos)
        << e.what();
  }
}

}  // namespace
