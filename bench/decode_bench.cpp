// Decoding a record document: the library, what a user would write with
// pugixml by hand, and one pass over the bytes as the floor.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "beacon/beacon.hpp"
#include "documents.hpp"
#include "fastest.hpp"

namespace {

const std::string kAscii = beacon_bench::realisticDocument();
const std::string kNonAscii = beacon_bench::nonAsciiDocument();
const std::string kReferences = beacon_bench::referencesDocument();
const std::string kAttribute = beacon_bench::attributeDocument();

void library(benchmark::State& state, const std::string* document) {
  for (auto _ : state) {
    const auto record = Net::Beacon::getRecord(*document);
    benchmark::DoNotOptimize(record->version().data());
    benchmark::DoNotOptimize(record->frequency());
    benchmark::DoNotOptimize(record->timeStamp());
    benchmark::DoNotOptimize(record->seedValue().data());
    benchmark::DoNotOptimize(record->previousOutputValue().data());
    benchmark::DoNotOptimize(record->signatureValue().data());
    benchmark::DoNotOptimize(record->outputValue().data());
    benchmark::DoNotOptimize(record->statusCode());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(document->size()));
}

// What a record of one's own, read with pugixml by hand, would cost.
struct HandRecord {
  std::string version, seed, previous, signature, output;
  std::int64_t frequency = 0, timeStamp = 0, statusCode = 0;
};

std::int64_t integer(const pugi::xml_node& root, const char* name) {
  const char* text = root.child(name).text().get();
  std::int64_t value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

void pugixmlPeer(benchmark::State& state, const std::string* document) {
  for (auto _ : state) {
    pugi::xml_document xml;
    xml.load_buffer(document->data(), document->size());
    const pugi::xml_node root = xml.document_element();
    HandRecord r;
    r.version = root.child("version").text().get();
    r.frequency = integer(root, "frequency");
    r.timeStamp = integer(root, "timeStamp");
    r.seed = root.child("seedValue").text().get();
    r.previous = root.child("previousOutputValue").text().get();
    r.signature = root.child("signatureValue").text().get();
    r.output = root.child("outputValue").text().get();
    r.statusCode = integer(root, "statusCode");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(document->size()));
}

void memchrFloor(benchmark::State& state, const std::string* document) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::memchr(document->data(), '\x01', document->size()));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(document->size()));
}

}  // namespace

BENCHMARK_CAPTURE(library, ascii, &kAscii)
    ->Name("decode/library/ascii")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(pugixmlPeer, ascii, &kAscii)
    ->Name("decode/pugixml_peer/ascii")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(memchrFloor, ascii, &kAscii)
    ->Name("decode/memchr_floor/ascii")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(library, non_ascii, &kNonAscii)
    ->Name("decode/library/non_ascii")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(pugixmlPeer, non_ascii, &kNonAscii)
    ->Name("decode/pugixml_peer/non_ascii")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(library, references, &kReferences)
    ->Name("decode/library/references")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(pugixmlPeer, references, &kReferences)
    ->Name("decode/pugixml_peer/references")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(library, root_attribute, &kAttribute)
    ->Name("decode/library/root_attribute")
    ->ComputeStatistics("min", beacon_bench::fastest);
BENCHMARK_CAPTURE(pugixmlPeer, root_attribute, &kAttribute)
    ->Name("decode/pugixml_peer/root_attribute")
    ->ComputeStatistics("min", beacon_bench::fastest);
