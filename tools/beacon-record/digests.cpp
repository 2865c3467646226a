/*
 * Hashes bytes with OpenSSL's SHA-256 in one call and spells the digest in hexadecimal, throwing
 * when OpenSSL reports a failure.
 */
#include "digests.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace beacon_record {
namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // The high half of the byte goes first, so 0x3f becomes "3f" and 0x05 keeps its zero.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr) !=
      1) {
    throw std::runtime_error("OpenSSL cannot run SHA-256");
  }
  return hex(digest.data(), digest.size());
}

}  // namespace beacon_record
