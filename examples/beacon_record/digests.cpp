/*
 * Computes SHA-256 digests with OpenSSL and writes them as hexadecimal text. keyFingerprint brings
 * either kind of PEM block down to the DER bytes of the public key alone and hands them to
 * sha256Hex, so a certificate's other fields, such as its dates, do not affect the result.
 * Failures leave as exceptions, with the OpenSSL objects held by smart pointers.
 */
#include "digests.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>  // OPENSSL_free
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace beacon_record {
namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0xa7 gives 'a', then '7'.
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

std::string keyFingerprint(const std::string& pem) {
  // The BIO reads straight from pem's memory without a copy, so pem must outlive it.
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) throw std::bad_alloc();
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
    throw std::invalid_argument("no PEM block");
  }
  // OPENSSL_free is a macro and cannot be passed as a deleter itself.
  const auto release = [](void* p) { OPENSSL_free(p); };
  const std::unique_ptr<char, decltype(release)> ownName(name, release);
  const std::unique_ptr<char, decltype(release)> ownHeader(header, release);
  const std::unique_ptr<unsigned char, decltype(release)> ownData(data, release);
  const std::string_view kind = name;
  // A PUBLIC KEY block is the SubjectPublicKeyInfo itself.
  if (kind == "PUBLIC KEY") {
    return sha256Hex({reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)});
  }
  if (kind != "CERTIFICATE") throw std::invalid_argument("not a PUBLIC KEY or CERTIFICATE block");
  // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy.
  const unsigned char* next = data;
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &next, length), X509_free);
  if (!certificate) throw std::invalid_argument("a damaged CERTIFICATE block");
  // Starting from null makes i2d_X509_PUBKEY allocate the buffer, which ownInfo then frees; the
  // X509_PUBKEY itself still belongs to the certificate.
  unsigned char* info = nullptr;
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &info);
  if (size <= 0) throw std::invalid_argument("a CERTIFICATE block without a subject key");
  const std::unique_ptr<unsigned char, decltype(release)> ownInfo(info, release);
  return sha256Hex({reinterpret_cast<const char*>(info), static_cast<std::size_t>(size)});
}

}  // namespace beacon_record
