// The record documents the benchmarks decode.
#ifndef BEACON_BENCH_DOCUMENTS_HPP
#define BEACON_BENCH_DOCUMENTS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace beacon_bench {

// The whole of tests/data/`name`; throws when it cannot be read.
std::string dataFile(const std::string& name);

// The service's own record document (tests/data/service-record.xml): a
// declaration with `standalone`, a namespace on the root, indentation, 128
// hexadecimal digits for seed, previous and output values, 512 for the
// signature; about 1.3 KB.
const std::string& serviceDocument();

// The documents the decoding benchmarks read, each under its name:
// "service", the same on one line, without the root's attribute, with
// non-ASCII bytes in the version, with character references, and with an
// attribute on a field element (which sends it to pugixml).
struct NamedDocument {
  std::string name;
  std::string text;
};
const std::vector<NamedDocument>& decodedDocuments();

// The service's document with a seed value of `bytes` hexadecimal digits.
std::string documentWithSeedOf(std::size_t bytes);

}  // namespace beacon_bench

#endif  // BEACON_BENCH_DOCUMENTS_HPP
