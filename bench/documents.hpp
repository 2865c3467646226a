// The record documents the benchmarks decode.
#ifndef BEACON_BENCH_DOCUMENTS_HPP
#define BEACON_BENCH_DOCUMENTS_HPP

#include <string>
#include <vector>

namespace beacon_bench {

// About 1.3 KB like the service's: a declaration, indentation, 128 hex digits
// for seed, previous and output values, 512 for the signature.
std::string realisticDocument();
// The same with UTF-8 (so non-ASCII) bytes in the version.
std::string nonAsciiDocument();
// The same with character references and entities in the texts.
std::string referencesDocument();
// The same with an attribute on the root, which the decoder's reader of the
// plain shape leaves to pugixml.
std::string attributeDocument();

// The four above, each under the name its decoding benchmarks carry.
struct NamedDocument {
  std::string name;
  std::string text;
};
const std::vector<NamedDocument>& decodedDocuments();

}  // namespace beacon_bench

#endif  // BEACON_BENCH_DOCUMENTS_HPP
