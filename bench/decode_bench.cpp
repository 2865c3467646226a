// Decoding a record document: the library, what a user would write with
// pugixml by hand, and the floor of locating the texts and copying them.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The floor: what any decoder must do at least. Each of the eight start
// tags found after the text before it (the service writes them in record
// order), by memchr from one "<" to the next and a comparison there (twice
// as fast here as memmem, which sets up a table on every call); the end of
// each text by memchr; each text copied into a string of its own.
void tagFloor(benchmark::State& state, const std::string* document) {
  static constexpr std::string_view kTags[] = {
      "<version>",     "<frequency>",           "<timeStamp>",
      "<seedValue>",   "<previousOutputValue>", "<signatureValue>",
      "<outputValue>", "<statusCode>"};
  const char* const begin = document->data();
  const char* const end = begin + document->size();
  std::string_view rest(begin, document->size());
  for (const std::string_view tag : kTags) {
    const auto at = rest.find(tag);
    if (at == std::string_view::npos) {
      state.SkipWithError("the tags are not plain and in record order");
      return;
    }
    rest.remove_prefix(at);
  }
  for (auto _ : state) {
    std::string texts[8];
    const char* from = begin;
    for (int i = 0; i < 8; ++i) {
      const std::string_view tag = kTags[i];
      const char* at = from;
      for (;; ++at) {
        at = static_cast<const char*>(
            std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (static_cast<std::size_t>(end - at) >= tag.size() &&
            std::memcmp(at, tag.data(), tag.size()) == 0) {
          break;
        }
      }
      const char* text = at + tag.size();
      const char* close = static_cast<const char*>(
          std::memchr(text, '<', static_cast<std::size_t>(end - text)));
      texts[i].assign(text, close);
      from = close;
    }
    benchmark::DoNotOptimize(texts);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(document->size()));
}

// Each document decoded by the library and by hand, and located by the
// floor, with the fastest repetition among the statistics; then documents
// with one large field, by the library and the floor.
const bool registered = [] {
  const auto add = [](const std::string& name, auto function,
                      const std::string* document) {
    return beacon_bench::byFastest(benchmark::RegisterBenchmark(
        ("decode/" + name).c_str(), function, document));
  };
  for (const auto& d : beacon_bench::decodedDocuments()) {
    add("library/" + d.name, library, &d.text);
    add("pugixml_peer/" + d.name, pugixmlPeer, &d.text);
    if (d.name != "field_attribute") add("floor/" + d.name, tagFloor, &d.text);
  }
  static std::vector<std::pair<std::string, std::string>> large;
  for (const std::size_t kib : {1u, 16u, 256u, 1024u, 16384u}) {
    large.emplace_back(std::to_string(kib) + "KiB",
                       beacon_bench::documentWithSeedOf(kib * 1024));
  }
  for (const auto& [name, text] : large) {
    add("large_field_library/" + name, library, &text);
    add("large_field_floor/" + name, tagFloor, &text);
  }
  return true;
}();

}  // namespace
