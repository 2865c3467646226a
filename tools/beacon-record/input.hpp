// beacon-record: what it reads, files, keys and standard input, each
// within a bound.
#ifndef BEACON_RECORD_INPUT_HPP
#define BEACON_RECORD_INPUT_HPP

#include <cstddef>
#include <string>

#include "beacon/verify.hpp"

namespace beacon_record {

// A closed standard descriptor would be taken by the next file the tool
// opens, which would then be read as standard input or written as output.
// Each one closed is taken by /dev/null instead, opened so that using it
// fails as using the closed one would have. Call it first.
void guardStandardDescriptors();

// The most bytes read from one file or from standard input: the library's
// cap on a reply's body, which no record document the service sends passes.
std::size_t inputLimit();

// The whole of the file at `path`, or of standard input for null. Throws
// InputError, naming it, when it cannot be read (missing, a directory, a
// read error, standard input closed) or holds more than inputLimit()
// bytes, which are never read whole: /dev/zero is refused at once.
std::string readInput(const char* path);
// The same with a bound of `limit` bytes, for the files that are no record
// documents (a draw's entrants, its receipt).
std::string readInput(const char* path, std::size_t limit);

// The most bytes of a draw's entrants or receipt: some hundred thousand
// names.
inline constexpr std::size_t kLongestList = 64u << 20;
// How messages name the input `path` (none: standard input).
std::string inputName(const char* path);

// The key of a --key file; InputError when the file cannot be read or holds
// no usable key.
Net::Beacon::PublicKey readKey(const std::string& path);

// A --key file's key and its fingerprint (the library's `fingerprint`), for what a
// draw announces; throws as readKey does.
struct KeyFile {
  Net::Beacon::PublicKey key;
  std::string fingerprint;
  std::string pem;  // as read, for a draw's page to hold
};
KeyFile readKeyFile(const std::string& path);

}  // namespace beacon_record

#endif  // BEACON_RECORD_INPUT_HPP
