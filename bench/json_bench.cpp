// The JSON form: time per output byte and allocations per call; beside it
// the floor of making a string of that length. The text form of the same
// record (text/show) is the other baseline.
#include <benchmark/benchmark.h>

#include <string>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"
#include "rendering.hpp"

namespace {

const Net::Beacon::Record& decoded() {
  static const Net::Beacon::Record record =
      *Net::Beacon::getRecord(beacon_bench::serviceDocument());
  return record;
}

void toJson(benchmark::State& state) {
  const auto& record = decoded();
  beacon_bench::measureRendering(state, [&] { return Net::Beacon::toJson(record); });
}

// The floor of any toJson: a string of the same length made by one memcpy
// from the JSON at hand (an allocation and the copy, nothing else).
void jsonFloor(benchmark::State& state) {
  const std::string json = Net::Beacon::toJson(decoded());
  beacon_bench::measureRendering(state, [&] { return std::string(json.data(), json.size()); });
}

}  // namespace

BENCHMARK(toJson)->Name("json/to_json")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
BENCHMARK(jsonFloor)->Name("json/floor")->Apply([](auto* b) {
  beacon_bench::byFastest(b);
});
