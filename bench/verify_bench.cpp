// Checking records: the library's checkRecord, and the same work written
// directly against OpenSSL (decode the hexadecimal fields, build the signed
// message, verify the reversed signature, hash the signature, compare), with
// its verify context made once, and made on each call; and a ChainChecker
// over a long chain on one thread and on eight.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"
#include "signed_chain.hpp"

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

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// What a user would write with OpenSSL, given the record's fields; SHA-512
// fetched once, as OpenSSL advises.
class Peer {
 public:
  Peer() {
    BIO* bio = BIO_new_mem_buf(keyPem().data(), static_cast<int>(keyPem().size()));
    key_ = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    sha512_ = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  }
  ~Peer() {
    EVP_PKEY_CTX_free(verifier_);
    EVP_MD_free(sha512_);
    EVP_PKEY_free(key_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sets up a context once, for PKCS #1 v1.5 over SHA-512, to verify each
  // digest with.
  void prepare() {
    verifier_ = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
    EVP_PKEY_verify_init(verifier_);
    EVP_PKEY_CTX_set_rsa_padding(verifier_, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(verifier_, sha512_);
  }

  bool check(const Net::Beacon::Record& r) const {
    std::string message;
    for (char32_t c : r.version()) message += static_cast<char>(c);
    bigEndian(message, r.frequency(), 4);
    bigEndian(message, r.timeStamp(), 8);
    message += bytesOf(r.seedValue());
    message += bytesOf(r.previousOutputValue());
    bigEndian(message, r.statusCode(), 4);
    const std::string signature = bytesOf(r.signatureValue());
    const std::string reversed(signature.rbegin(), signature.rend());
    int verified = 0;
    if (verifier_ != nullptr) {
      unsigned char digest[64];
      EVP_Digest(message.data(), message.size(), digest, nullptr, sha512_, nullptr);
      verified = EVP_PKEY_verify(verifier_, bytes(reversed), reversed.size(),
                                 digest, sizeof digest);
    } else {
      EVP_MD_CTX* context = EVP_MD_CTX_new();
      EVP_DigestVerifyInit(context, nullptr, sha512_, nullptr, key_);
      verified = EVP_DigestVerify(context, bytes(reversed), reversed.size(),
                                  bytes(message), message.size());
      EVP_MD_CTX_free(context);
    }
    unsigned char hash[64];
    EVP_Digest(signature.data(), signature.size(), hash, nullptr, sha512_, nullptr);
    const std::string output = bytesOf(r.outputValue());
    return verified == 1 && std::equal(hash, hash + 64, bytes(output));
  }

 private:
  EVP_PKEY* key_ = nullptr;
  EVP_MD* sha512_ = nullptr;
  EVP_PKEY_CTX* verifier_ = nullptr;
};

void opensslPeer(benchmark::State& state, bool contextOnce) {
  Peer peer;
  if (contextOnce) peer.prepare();
  const Net::Beacon::Record& r = serviceRecord();
  bool ok = true;
  for (auto _ : state) {
    ok = ok && peer.check(r);
    benchmark::DoNotOptimize(ok);
  }
  if (!ok) state.SkipWithError("the peer does not verify the record");
}

// A fresh checker each time, so that every run checks the same whole chain.
void chainChecker(benchmark::State& state) {
  const auto& chain = beacon_bench::signedChain();
  const auto key = Net::Beacon::PublicKey::fromPem(beacon_bench::signedChainKeyPem());
  const int threads = static_cast<int>(state.range(0));
  bool ok = true;
  for (auto _ : state) {
    Net::Beacon::ChainChecker checker(key, threads);
    ok = ok && !checker.add(chain);
  }
  if (!ok) state.SkipWithError("the signed chain does not check out");
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(chain.size()));
}

}  // namespace

BENCHMARK(library)->Name("verify/library")->Unit(benchmark::kMicrosecond)
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK_CAPTURE(opensslPeer, once, true)->Name("verify/openssl_peer")
    ->Unit(benchmark::kMicrosecond)->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK_CAPTURE(opensslPeer, each_call, false)
    ->Name("verify/openssl_peer_context_each_call")->Unit(benchmark::kMicrosecond)
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
// Real time, the caller's wait, by the fastest of short repetitions.
BENCHMARK(chainChecker)->Name("verify/chain_checker_10000")->Arg(1)->Arg(8)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.05)
    ->ComputeStatistics("min", beacon_bench::fastest);
