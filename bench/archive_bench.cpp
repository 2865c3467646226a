// The archive: its file's size over the bytes of the records' field texts;
// checking the archived chain (`advanceCheckpoint`, reading while it
// checks) against a `ChainChecker` of the same records in memory; a range
// read alone; and archiving the chain as a walk does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "beacon/beacon.hpp"
#include "signed_chain.hpp"

namespace {

using namespace Net::Beacon;
namespace fs = std::filesystem;

// The static is set by the first call alone, so each benchmark shares one folder; the process id
// in its name keeps two runs at the same time apart.
fs::path benchFolder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("beacon-archive-bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

// The denominator of size_over_fields. Numbers count as their decimal digits, not as the eight
// bytes of an integer: a frequency of 60 adds 2 and a status code of 0 adds 1.
std::size_t fieldBytes(const Record& r) {
  return r.version().size() + std::to_string(r.frequency()).size() +
         std::to_string(r.timeStamp()).size() + r.seedValue().size() +
         r.previousOutputValue().size() + r.signatureValue().size() + r.outputValue().size() +
         std::to_string(r.statusCode()).size();
}

// The signed chain archived as a walk hands it on, in parts of 1000.
void archiveChain(const std::string& path) {
  // Starts from no file, so that a repeated call does not add to the archive of the call before;
  // removing a file that is not there is no error.
  fs::remove(path);
  Archive archive(path);
  const std::vector<Record>& chain = beacon_bench::signedChain();
  std::optional<std::int64_t> after;
  for (std::size_t i = 0; i < chain.size(); i += 1000) {
    // The min shortens the last part when the chain is no multiple of 1000: 2500 records would go
    // as 1000, 1000 and 500. `after` is empty for the first part, then the stamp of the last
    // record already handed over.
    const auto part = std::span(chain).subspan(i, std::min<std::size_t>(1000, chain.size() - i));
    archive.putChain(part, after);
    after = part.back().timeStamp();
  }
}

// A closed archive of the whole chain, made once.
const std::string& archivedChain() {
  // archiveChain closes its Archive before it returns, so the callers, which copy, measure or read
  // this file, find it complete. They must leave it unchanged, as all share it.
  static const std::string path = [] {
    const std::string p = (benchFolder() / "chain.archive").string();
    archiveChain(p);
    return p;
  }();
  return path;
}

PublicKey chainKey() { return PublicKey::fromPem(beacon_bench::signedChainKeyPem()); }

// The figure is the counter, not the time: the loop is there because the library needs one, and it
// runs once.
void sizeOverFields(benchmark::State& state) {
  const std::vector<Record>& chain = beacon_bench::signedChain();
  std::size_t fields = 0;
  for (const Record& r : chain) fields += fieldBytes(r);
  for (auto _ : state) benchmark::DoNotOptimize(archivedChain());
  state.counters["size_over_fields"] =
      static_cast<double>(fs::file_size(archivedChain())) / static_cast<double>(fields);
}

// Each iteration removes the file and builds it anew, so opening and closing the archive are timed
// along with storing the records.
void putChain(benchmark::State& state) {
  const std::string path = (benchFolder() / "put.archive").string();
  for (auto _ : state) archiveChain(path);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(beacon_bench::signedChain().size()));
}

void advanceCheckpoint(benchmark::State& state) {
  const PublicKey key = chainKey();
  const std::string path = (benchFolder() / "check.archive").string();
  for (auto _ : state) {
    // Every iteration checks a fresh copy, so no progress kept in the file by one carries over to
    // the next, and archivedChain() stays as it was. The copying and opening are not timed;
    // closing is, as `archive` goes at the end of the loop body.
    state.PauseTiming();
    fs::copy_file(archivedChain(), path, fs::copy_options::overwrite_existing);
    Archive archive(path);
    state.ResumeTiming();
    const CheckpointAdvance advance = archive.advanceCheckpoint(key, 0);
    if (advance.checked != beacon_bench::signedChain().size()) {
      state.SkipWithError("the archived chain does not check out");
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(beacon_bench::signedChain().size()));
}

void checkerInMemory(benchmark::State& state) {
  const PublicKey key = chainKey();
  const std::vector<Record>& chain = beacon_bench::signedChain();
  for (auto _ : state) {
    // A new checker each time, so that every iteration begins at the chain's first record. The 0
    // is the same as advanceCheckpoint is given, which keeps the two comparable.
    ChainChecker checker(key, 0);
    if (checker.add(chain)) state.SkipWithError("the chain does not check out");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chain.size()));
}

void rangeRead(benchmark::State& state) {
  // Opened once, outside the loop, so that only reading is timed.
  const Archive archive(archivedChain(), {.readOnly = true});
  for (auto _ : state) {
    std::size_t bytes = 0;
    // The widest bounds there are, so that no record's stamp falls outside. Summing a size out of
    // each record makes the result depend on all of them.
    archive.range(INT64_MIN, INT64_MAX, [&](std::span<const ArchivedRecord> part) {
      for (const ArchivedRecord& r : part) bytes += r.record.signatureValue().size();
      return true;
    });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(beacon_bench::signedChain().size()));
}

}  // namespace

// bench_main.cpp finds these runs by full name, here "archive/size_10000/iterations:1/repeats:1".
// Changing a name, the iterations or the repetitions here without changing it there makes the
// goal's row vanish without an error.
BENCHMARK(sizeOverFields)->Name("archive/size_10000")->Iterations(1)->Repetitions(1);
BENCHMARK(putChain)->Name("archive/put_chain_10000")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Repetitions(5);
// The statistic must be called "min": that is the aggregate Recorder keeps in bench_main.cpp for
// runs that are not queries.
BENCHMARK(advanceCheckpoint)->Name("archive/advance_checkpoint_10000")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
BENCHMARK(checkerInMemory)->Name("archive/chain_checker_10000")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
BENCHMARK(rangeRead)->Name("archive/range_10000")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    });
