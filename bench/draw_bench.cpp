// Draws: a million distinct values of [1, 10^9], and an order of a million
// items, from the service's record; beside them one SHA-256 of a 140-byte
// input (a seed of 128 digits, a comma and an index, about) through OpenSSL's
// one-shot EVP_Digest, the unit a draw's time per value is counted in.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"

namespace {

constexpr std::size_t kValues = 1'000'000;

const std::string& recordSeed() {
  static const std::string seed =
      Net::Beacon::drawSeed(*Net::Beacon::getRecord(beacon_bench::serviceDocument()));
  return seed;
}

void distinct(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Net::Beacon::drawDistinct(recordSeed(), 1, 1'000'000'000, kValues).data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}

// The draw a page of 10 000 values checks again in a browser
// (bench/page_check.py divides the page's time by this one).
void distinctPage(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Net::Beacon::drawDistinct(recordSeed(), 1, 1'000'000'000, 10'000).data());
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}

void order(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Net::Beacon::drawOrder(recordSeed(), kValues).data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}

// The digest fetched once, as OpenSSL advises (and as the library does);
// `implicit` leaves EVP_sha256() to be looked up on every call instead.
void sha256(benchmark::State& state, bool implicit) {
  std::string input = recordSeed() + ",1000000";
  input.resize(140, '0');
  EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* md = implicit ? EVP_sha256() : fetched;
  unsigned char digest[32];
  bool ok = true;
  for (auto _ : state) {
    ok = ok && EVP_Digest(input.data(), input.size(), digest, nullptr, md, nullptr) == 1;
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(fetched);
  if (!ok) state.SkipWithError("OpenSSL did not hash");
}

}  // namespace

// A run takes a few hundred milliseconds: fewer repetitions than byFastest's,
// still compared by the fastest. Nanoseconds, as the digest's, so that the
// table can divide one by the other.
BENCHMARK(distinct)->Name("draw/distinct_1000000")->Repetitions(15)->MinTime(0.05)
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK(distinctPage)->Name("draw/distinct_10000")
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK(order)->Name("draw/order_1000000")->Repetitions(15)->MinTime(0.05)
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(sha256, fetched, false)->Name("draw/sha256_140")
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
BENCHMARK_CAPTURE(sha256, implicit, true)->Name("draw/sha256_140_implicit_fetch")
    ->Apply([](auto* b) { beacon_bench::byFastest(b); });
