/*
 * Tests which PEM texts and files PublicKey takes, what it says when it refuses one, and how keys
 * compare, copy and move. Good keys come from stored files, a generated signer or madeUpKeyPem,
 * which builds a key of a given modulus size and exponent. Refused keys are expected to throw
 * std::invalid_argument and unreadable files std::system_error, and several tests also look into
 * the message. The last two tests work as a pair, one just past the limits on size and exponent
 * and the other at them.
 */
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/service.hpp"
#include "stand_in/signer.hpp"
#include "support/data.hpp"
#include "support/made_up_key.hpp"

namespace {

using beacon_test::madeUpKeyPem;
using beacon_test::testData;
using Net::Beacon::PublicKey;

// Copying or moving a key must not be able to throw, and a key cannot be made without giving it
// one. Breaking any of these three fails the build, not a test.
static_assert(std::is_nothrow_copy_constructible_v<PublicKey>);
static_assert(std::is_nothrow_move_constructible_v<PublicKey>);
static_assert(!std::is_default_constructible_v<PublicKey>);

// `pem`'s block under another name.
std::string renamed(std::string pem, const std::string& from,
                    const std::string& to) {
  // Replaces every occurrence, so the BEGIN and END lines change together and still match. The
  // search starts over from the front each time, so `to` must not contain `from`, or the loop
  // would never end.
  for (std::size_t at; (at = pem.find(from)) != std::string::npos;) {
    pem.replace(at, from.size(), to);
  }
  return pem;
}

TEST(PublicKey, ACertificateCarriesTheSameKeyAsItsPublicKeyBlock) {
  const PublicKey key = PublicKey::fromPem(testData("service-key.pem"));
  const PublicKey fromCertificate =
      PublicKey::fromPem(testData("service-certificate.pem"));
  // Equality is about the key itself, so it holds between a certificate and a bare public key
  // block.
  EXPECT_TRUE(key == fromCertificate);
  EXPECT_FALSE(key == PublicKey::fromPem(testData("test-public-key.pem")));
}

// The digests were taken with `openssl pkey -pubin -outform DER | sha256sum`.
TEST(PublicKey, TheFingerprintIsTheDigestOfTheKeyWhereverItWasRead) {
  // The digest is expected as 64 lower-case hexadecimal digits. The certificate must give this
  // same value, so what is digested is the key and not the block it was read from.
  const std::string service = "b02770dfe17b0b7ccd9c3972183146e21a2667dc425aac8004298d1a2f90c917";
  EXPECT_EQ(fingerprint(PublicKey::fromPem(testData("service-key.pem"))), service);
  EXPECT_EQ(fingerprint(PublicKey::fromPem(testData("service-certificate.pem"))), service);
  EXPECT_EQ(fingerprint(PublicKey::fromPem(testData("test-public-key.pem"))),
            "6cc8dcaeb0b5cef3f37b7708c8361504fbc16eef91e8bcd809ddc87f646ed6f7");
}

// A file's key is its text's; a file that cannot be read says why, with
// the system's error, and one that holds no key is refused as its text is.
TEST(PublicKey, FromAFile) {
  const std::string data = BEACON_TEST_DATA;
  EXPECT_TRUE(PublicKey::fromPemFile(data + "/service-certificate.pem") ==
              PublicKey::fromPem(testData("service-key.pem")));
  // Three ways to fail before any text is read: a missing file, a directory, and a path that goes
  // through an ordinary file as if it were a directory.
  const struct {
    std::string path;
    std::errc error;
  } unreadable[] = {
      {data + "/no-such-key.pem", std::errc::no_such_file_or_directory},
      {data, std::errc::is_a_directory},
      {data + "/record.xml/key.pem", std::errc::not_a_directory},
  };
  for (const auto& c : unreadable) {
    try {
      (void)PublicKey::fromPemFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const std::system_error& e) {
      // Compares the system's code with a portable condition, so the test does not depend on the
      // platform's own error numbers.
      EXPECT_EQ(e.code(), std::make_error_condition(c.error)) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  for (const char* name : {"record.xml", "test-private-key.pem", "ec-public-key.pem"}) {
    // Takes the message fromPem gives for the same contents, to compare with the one from the
    // file. It stays empty if the text is not refused.
    std::string expected;
    try {
      (void)PublicKey::fromPem(testData(name));
    } catch (const std::invalid_argument& e) {
      expected = e.what();
    }
    try {
      (void)PublicKey::fromPemFile(data + "/" + name);
      // Reached only when nothing was thrown, which for these files is a failure.
      ADD_FAILURE() << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), expected) << name;
    }
  }
  // Past any key's length, without reading it all.
  EXPECT_THROW((void)PublicKey::fromPemFile("/dev/zero"), std::invalid_argument);
}

TEST(PublicKey, TextAroundTheBlockIsIgnored) {
  const std::string pem = testData("service-key.pem");
  // The block is found with a line before it and others after it.
  EXPECT_TRUE(PublicKey::fromPem("The service's key:\n" + pem + "\nend\n") ==
              PublicKey::fromPem(pem));
}

TEST(PublicKey, CopiesAndMovedFromKeysStillHoldTheKey) {
  PublicKey key = PublicKey::fromPem(testData("service-key.pem"));
  const PublicKey copy = key;
  const PublicKey moved = std::move(key);
  EXPECT_TRUE(copy == moved);
  // A moved-from key must still equal the others, so a move may not leave it empty.
  EXPECT_TRUE(key == moved);  // NOLINT(bugprone-use-after-move): kept usable
}

TEST(PublicKey, AnythingButAnRsaPublicKeyIsRefused) {
  const std::string rsa = testData("test-public-key.pem");
  std::string damaged = rsa;
  // An asterisk is not in the base64 alphabet, so the body can no longer be decoded while the
  // lines around it stay whole.
  damaged[damaged.size() / 2] = '*';
  // Keeps everything before the END line, so the block is opened but never closed.
  std::string cutShort = rsa.substr(0, rsa.find("-----END"));
  // The renamed blocks hold intact contents under a label that does not fit them. They must be
  // refused, so neither a good label nor good contents is enough alone.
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
    // Looks for a part of the message, leaving the rest of its wording free to change.
    EXPECT_NE(std::string(e.what()).find("private key"), std::string::npos)
        << e.what();
  }
}

// 2^64 + 1 and 2^64 - 1: just over and at OpenSSL's limit for the exponent
// of a modulus over 3072 bits.
const std::string kExponentOf65Bits = "1" + std::string(15, '0') + "1";
// Sixteen F digits are 64 one bits. This exponent and the one above are both odd, so neither can
// be refused for being even.
const std::string kExponentOf64Bits(16, 'F');

TEST(PublicKey, KeysThatCannotBeTheServicesAreRefusedSayingWhy) {
  // Exponents are written in hexadecimal: 10001 is 65537 and 10000 is 65536. An exponent of 2 is
  // both even and too small, and the expected text shows that smallness is reported first. The
  // last exponent, 2^2052 + 1, is far over 64 bits, but its modulus has 2048 bits and so escapes
  // that limit; it is refused for being larger than the modulus.
  const struct {
    const char* what;
    std::string pem;
    const char* why;
  } cases[] = {
      // Under it, every encoded message would be its own signature.
      {"an exponent of 1", madeUpKeyPem(2048, "1"), "an exponent below 3"},
      {"an exponent of 2", madeUpKeyPem(2048, "2"), "an exponent below 3"},
      {"an even exponent", madeUpKeyPem(2048, "10000"), "an even exponent"},
      {"a generated 1024-bit key",
       beacon_test::Signer::generated(1024).publicKeyPem(),
       "a modulus of 1024 bits, under 2048"},
      {"a 2047-bit modulus", madeUpKeyPem(2047, "10001"),
       "a modulus of 2047 bits, under 2048"},
      {"a 16385-bit modulus", madeUpKeyPem(16385, "10001"),
       "a modulus of 16385 bits, over 16384"},
      {"a 65-bit exponent, a 3073-bit modulus",
       madeUpKeyPem(3073, kExponentOf65Bits), "over 64 bits"},
      {"a 65-bit exponent, a 4096-bit modulus",
       madeUpKeyPem(4096, kExponentOf65Bits), "over 64 bits"},
      {"an even modulus", madeUpKeyPem(2048, "10001", true),
       "OpenSSL will not verify with it"},
      {"an exponent larger than the modulus",
       madeUpKeyPem(2048, "1" + std::string(512, '0') + "1"),
       "OpenSSL will not verify with it"},
  };
  for (const auto& c : cases) {
    try {
      (void)PublicKey::fromPem(c.pem);
      ADD_FAILURE() << c.what << ": taken";
    } catch (const std::invalid_argument& e) {
      // The reason is matched, not just the refusal, so a key turned down for some other cause
      // does not pass the test.
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(PublicKey, KeysAtTheLimitsAreTaken) {
  // These sit on the allowed side of the limits: 3 for the exponent and 16384 bits for the
  // modulus. The 65-bit exponent refused with a 3073-bit modulus is taken with one of 3072 bits,
  // and a 4096-bit modulus takes an exponent of 64 bits. The keys in real use by the tests and the
  // service must be taken too.
  const struct {
    const char* what;
    std::string pem;
  } cases[] = {
      {"an exponent of 3", madeUpKeyPem(2048, "3")},
      {"a 16384-bit modulus", madeUpKeyPem(16384, "10001")},
      {"a 65-bit exponent, a 3072-bit modulus",
       madeUpKeyPem(3072, kExponentOf65Bits)},
      {"a 64-bit exponent, a 4096-bit modulus",
       madeUpKeyPem(4096, kExponentOf64Bits)},
      {"the stand-in's", beacon_test::Service::publicKeyPem()},
      {"the tests' own", testData("test-public-key.pem")},
      {"the service's", testData("service-key.pem")},
  };
  for (const auto& c : cases) {
    EXPECT_NO_THROW((void)PublicKey::fromPem(c.pem)) << c.what;
  }
}

}  // namespace
