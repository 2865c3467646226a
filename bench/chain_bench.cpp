// getChain of a day of records from a distant service (replies 20 ms late),
// against the walk of one `next` query a record over the same records,
// with and without gaps in the chain.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "beacon/beacon.hpp"
#include "stand_ins.hpp"

namespace {

using Net::Beacon::Client;
using Net::Beacon::Record;

// The walk as getChain made it before it predicted: `next` after `next`.
std::size_t walkOneByOne(const Client& client, std::int64_t from, std::int64_t to) {
  std::size_t records = 0;
  for (std::optional<Record> r = client.getNextRecord(from - 1); r && r->timeStamp() <= to;
       r = client.getNextRecord(r->timeStamp())) {
    ++records;
  }
  return records;
}

// range(0): a record missing after every this many (0: none).
template <bool kPredicted>
void dayOfChain(benchmark::State& state) {
  const auto& server = beacon_bench::dayStandIn(static_cast<std::size_t>(state.range(0)));
  const Client client(server.baseUrl());
  const std::int64_t from = server.timeStamp(0);
  const std::int64_t to = server.timeStamp(beacon_bench::kDayOfRecords - 1);
  for (auto _ : state) {
    const std::size_t records =
        kPredicted ? client.getChain(from, to).size() : walkOneByOne(client, from, to);
    if (records != beacon_bench::kDayOfRecords) state.SkipWithError("not the whole day");
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(beacon_bench::kDayOfRecords));
}

// The same day through a Client that reads through an archive which holds
// it, filled by one walk before the timing: the service is asked nothing.
void dayThroughArchive(benchmark::State& state) {
  const auto& server = beacon_bench::dayStandIn(0);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("beacon-bench-day-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove(path);
  Net::Beacon::ClientOptions options;
  options.archive = path;
  {
    const Client client(server.baseUrl(), options);
    const std::int64_t from = server.timeStamp(0);
    const std::int64_t to = server.timeStamp(beacon_bench::kDayOfRecords - 1);
    (void)client.getChain(from, to);
    for (auto _ : state) {
      if (client.getChain(from, to).size() != beacon_bench::kDayOfRecords) {
        state.SkipWithError("not the whole day");
      }
    }
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(beacon_bench::kDayOfRecords));
}

}  // namespace

BENCHMARK(dayThroughArchive)->Name("query/get_chain_1440_archived")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);

// Half a minute an iteration for the walk one record at a time: two
// repetitions of one do.
BENCHMARK_TEMPLATE(dayOfChain, true)->Name("query/get_chain_1440")->Arg(0)->Arg(100)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK_TEMPLATE(dayOfChain, false)->Name("query/sequential_chain_1440")->Arg(0)->Arg(100)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
