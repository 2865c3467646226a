// beacon-record: the SHA-256 digest a draw's announcement shows of the
// entrants' file, in lower-case hexadecimal (the key's is the library's
// `fingerprint`).
#ifndef BEACON_RECORD_DIGESTS_HPP
#define BEACON_RECORD_DIGESTS_HPP

#include <string>
#include <string_view>

namespace beacon_record {

// The SHA-256 of `bytes`, 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace beacon_record

#endif  // BEACON_RECORD_DIGESTS_HPP
