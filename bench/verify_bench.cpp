// Checking a record: the library's checkRecord, and the same work written
// directly against OpenSSL (decode the hexadecimal fields, build the signed
// message, verify the reversed signature, hash the signature, compare).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"

namespace {

const std::string& keyPem() {
  static const std::string pem = beacon_bench::dataFile("service-key.pem");
  return pem;
}

const Net::Beacon::Record& serviceRecord() {
  static const Net::Beacon::Record record =
      *Net::Beacon::getRecord(beacon_bench::serviceDocument());
  return record;
}

void library(benchmark::State& state) {
  const auto key = Net::Beacon::PublicKey::fromPem(keyPem());
  const Net::Beacon::Record& record = serviceRecord();
  if (checkRecord(record, key) != Net::Beacon::Flaw::none) {
    state.SkipWithError("the service's record does not check out");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(checkRecord(record, key));
  }
}

int digit(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

std::string bytesOf(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  }
  return bytes;
}

void bigEndian(std::string& out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

// What a user would write with OpenSSL, given the record's fields; SHA-512
// fetched once, as OpenSSL advises.
void opensslPeer(benchmark::State& state) {
  BIO* bio = BIO_new_mem_buf(keyPem().data(), static_cast<int>(keyPem().size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  const Net::Beacon::Record& r = serviceRecord();
  bool ok = true;
  for (auto _ : state) {
    std::string message;
    for (char32_t c : r.version()) message += static_cast<char>(c);
    bigEndian(message, r.frequency(), 4);
    bigEndian(message, r.timeStamp(), 8);
    message += bytesOf(r.seedValue());
    message += bytesOf(r.previousOutputValue());
    bigEndian(message, r.statusCode(), 4);
    const std::string signature = bytesOf(r.signatureValue());
    std::string reversed(signature.rbegin(), signature.rend());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(context, nullptr, sha512, nullptr, key);
    const int verified = EVP_DigestVerify(
        context, reinterpret_cast<const unsigned char*>(reversed.data()),
        reversed.size(), reinterpret_cast<const unsigned char*>(message.data()),
        message.size());
    EVP_MD_CTX_free(context);
    unsigned char hash[64];
    EVP_Digest(signature.data(), signature.size(), hash, nullptr, sha512, nullptr);
    const bool same = std::equal(hash, hash + 64, bytesOf(r.outputValue()).begin(),
                                 [](unsigned char a, char b) {
                                   return a == static_cast<unsigned char>(b);
                                 });
    ok = ok && verified == 1 && same;
    benchmark::DoNotOptimize(ok);
  }
  if (!ok) state.SkipWithError("the peer does not verify the record");
  EVP_MD_free(sha512);
  EVP_PKEY_free(key);
}

}  // namespace

BENCHMARK(library)->Name("verify/library")->Unit(benchmark::kMicrosecond)
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK(opensslPeer)->Name("verify/openssl_peer")->Unit(benchmark::kMicrosecond)
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
