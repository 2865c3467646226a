/*
 * Reads the service's record from disk once and derives the other benchmark inputs from it by text
 * edits, so that each stays close to a real record. The shared documents are function-local
 * statics built at first use, which lets decode_bench.cpp ask for them during its own static
 * initialisation and keep pointers to their texts.
 */
#include "documents.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "stand_in/documents.hpp"

namespace beacon_bench {

using beacon_test::edited;
using beacon_test::textOf;

std::string dataFile(const std::string& name) {
  std::ifstream in(std::string(BEACON_BENCH_DATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no " + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& serviceDocument() {
  static const std::string document = dataFile("service-record.xml");
  return document;
}

const std::vector<NamedDocument>& decodedDocuments() {
  static const std::vector<NamedDocument> documents = [] {
    const std::string& s = serviceDocument();
    // The whole start tag, its closing bracket included by the + 1: with "<record" at 5 and '>' at
    // 14, it is 10 characters.
    const std::string root = s.substr(s.find("<record"), s.find('>', s.find("<record")) - s.find("<record") + 1);
    const std::string seed = textOf(s, "seedValue");
    return std::vector<NamedDocument>{
        {"service", s},
        {"service_one_line", beacon_test::onOneLine(s)},
        {"no_attribute", edited(s, root, "<record>")},
        {"non_ascii", edited(s, "Version 1.0",
                             "Versi\xc3\xb3n 1.0 \xe2\x80\x94 \xc3\xa9t\xc3\xa9")},
        {"references",
         edited(edited(s, "Version 1.0", "Version&#x20;1.0 &#233;&#x1F600;"),
                seed.substr(0, 8), "&#65;&#x42;&amp;&lt;")},
        {"field_attribute", edited(s, "<version>", "<version xml:lang=\"en\">")},
    };
  }();
  return documents;
}

std::string documentWithSeedOf(std::size_t bytes) {
  // A generator with a constant seed on each call, so that the digits do not vary between runs.
  std::mt19937 random(7);
  const std::string& s = serviceDocument();
  return edited(s, textOf(s, "seedValue"), beacon_test::randomHex(random, bytes));
}

}  // namespace beacon_bench
