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

// Each document decoded by the library and by hand, with the fastest
// repetition among the statistics; the floor for the first.
const bool registered = [] {
  const auto add = [](const std::string& name, auto function,
                      const std::string* document) {
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), function, document)
        ->ComputeStatistics("min", beacon_bench::fastest);
  };
  const auto& documents = beacon_bench::decodedDocuments();
  for (const auto& d : documents) {
    add("library/" + d.name, library, &d.text);
    add("pugixml_peer/" + d.name, pugixmlPeer, &d.text);
  }
  add("memchr_floor/" + documents.front().name, memchrFloor,
      &documents.front().text);
  return true;
}();

}  // namespace
