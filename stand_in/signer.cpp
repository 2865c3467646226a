/*
 * Builds records as text fields, signs them with an OpenSSL key and links them into chains.
 * `chain` picks each record's time stamp, seed value and previous output, `record` turns them into
 * text, and `sign` fills in the signature and the output value, which `chain` then feeds into the
 * next record. The key is held by a shared pointer, so copies of a signer share it. OpenSSL calls
 * that fail end in a std::runtime_error through `fail`.
 */
#include "stand_in/signer.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace beacon_test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("signer: " + what);
}

// Two digits make one byte, so "0A1F" gives 10 and 31. A pair that does not start with a
// hexadecimal digit makes `std::stoi` throw.
std::string bytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string hexOfBytes(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// The most significant byte comes first: 60 in a width of 4 gives 00 00 00 3C. Bytes above `width`
// are dropped.
std::string bigEndian(long long value, int width) {
  std::string bytes;
  for (int i = width - 1; i >= 0; --i) {
    bytes.push_back(static_cast<char>(static_cast<unsigned long long>(value) >> (8 * i)));
  }
  return bytes;
}

// What `write` puts in a memory BIO, as a string; empty when it fails.
template <class Write>
std::string pemOf(EVP_PKEY* key, Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) fail("BIO_new");
  char* data = nullptr;
  const bool wrote = write(bio, key) == 1;
  const long length = wrote ? BIO_get_mem_data(bio, &data) : 0;
  // `data` points into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string pem = length > 0 && data != nullptr
                        ? std::string(data, static_cast<std::size_t>(length))
                        : std::string();
  BIO_free(bio);
  return pem;
}

}  // namespace

Signer::Signer(const std::string& privateKeyPem) {
  // The BIO reads the caller's string in place, without a copy. It can go once the key is parsed,
  // since the key does not depend on it.
  BIO* bio = BIO_new_mem_buf(privateKeyPem.data(),
                             static_cast<int>(privateKeyPem.size()));
  if (bio == nullptr) fail("BIO_new_mem_buf");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) fail("not a private key");
  // OpenSSL allocated the key, so the pointer needs its matching free function rather than
  // `delete`.
  key_.reset(key, EVP_PKEY_free);
}

Signer Signer::generated(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (key == nullptr) fail("no key generated");
  return Signer(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

std::string Signer::publicKeyPem() const {
  std::string pem = pemOf(key_.get(), [](BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PUBKEY(bio, key);
  });
  if (pem.empty()) fail("PEM_write_bio_PUBKEY");
  return pem;
}

std::string Signer::privateKeyPem() const {
  std::string pem = pemOf(key_.get(), [](BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (pem.empty()) fail("PEM_write_bio_PrivateKey");
  return pem;
}

void Signer::sign(Fields& f) const {
  // The order and widths of these parts are what is signed; changing either changes every
  // signature. The numbers go in as binary and the hexadecimal values as raw bytes: with the 11
  // characters of "Version 1.0" and two values of 128 digits, the message has 11 + 4 + 8 + 64 + 64
  // + 4 = 155 bytes.
  const std::string message =
      f.version + bigEndian(std::stoll(f.frequency), 4) +
      bigEndian(std::stoll(f.timeStamp), 8) + bytesOfHex(f.seedValue) +
      bytesOfHex(f.previousOutputValue) + bigEndian(std::stoll(f.statusCode), 4);
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  // Owned, so that the context is freed on the throwing paths too.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> owned(
      EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_MD_CTX* const context = owned.get();
  if (context == nullptr) fail("EVP_MD_CTX_new");
  std::size_t size = 0;
  std::string signature;
  // With a null buffer, `EVP_DigestSign` only reports a size, 256 bytes for a 2048-bit RSA key. A
  // failure at any step leaves `signature` empty, which the check below turns into an exception.
  if (EVP_DigestSignInit(context, nullptr, EVP_sha512(), nullptr, key_.get()) == 1 &&
      EVP_DigestSign(context, nullptr, &size, bytes, message.size()) == 1) {
    signature.resize(size);
    if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytes, message.size()) == 1) {
      signature.resize(size);  // the first call gives the most it may take
    } else {
      signature.clear();
    }
  }
  if (signature.empty()) fail("signing failed");
  // OpenSSL gives the most significant byte first. The reversal must precede both uses below, as
  // the output value is the hash of the reversed bytes.
  std::reverse(signature.begin(), signature.end());
  const auto* spelled = reinterpret_cast<const unsigned char*>(signature.data());
  f.signatureValue = hexOfBytes(spelled, signature.size());
  unsigned char hash[64];
  if (EVP_Digest(spelled, signature.size(), hash, nullptr, EVP_sha512(), nullptr) != 1) {
    fail("EVP_Digest");
  }
  // 64 bytes become 128 digits, the length of the zeros that `chain` starts from.
  f.outputValue = hexOfBytes(hash, sizeof hash);
}

Fields Signer::record(int status, std::int64_t timeStamp, std::int64_t frequency,
                      std::string seedValue, std::string previousOutputValue) const {
  Fields f;
  f.version = "Version 1.0";
  f.frequency = std::to_string(frequency);
  f.timeStamp = std::to_string(timeStamp);
  f.seedValue = std::move(seedValue);
  f.previousOutputValue = std::move(previousOutputValue);
  f.statusCode = std::to_string(status);
  // Signing comes last, since it reads the six fields set above.
  sign(f);
  return f;
}

std::vector<Fields> Signer::chain(std::span<const int> statuses,
                                  std::int64_t firstTimeStamp,
                                  std::int64_t frequency, unsigned seed) const {
  // The generator starts from `seed` alone, so equal seeds repeat the same seed values.
  std::mt19937_64 random(seed);
  std::vector<Fields> records;
  std::int64_t timeStamp = firstTimeStamp;
  for (const int status : statuses) {
    // The first record stays at `firstTimeStamp` whatever its status. From 600 with a frequency of
    // 60, statuses 1, 0, 2 give 600, 660 and 780.
    if (!records.empty()) timeStamp += status == 2 ? 2 * frequency : frequency;
    std::string seedValue = randomHex(random, 128);
    // The first record links to zeros even when its status is not 1. A later 1 restarts the links
    // but not the time stamps.
    records.push_back(record(status, timeStamp, frequency, std::move(seedValue),
                             status == 1 || records.empty() ? std::string(128, '0')
                                                            : records.back().outputValue));
  }
  return records;
}

}  // namespace beacon_test
