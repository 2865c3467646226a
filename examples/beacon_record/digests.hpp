// beacon-record: the SHA-256 digests a draw's announcement shows, of the
// entrants' file and of the service's key, in lower-case hexadecimal.
#ifndef BEACON_RECORD_DIGESTS_HPP
#define BEACON_RECORD_DIGESTS_HPP

#include <string>
#include <string_view>

namespace beacon_record {

// The SHA-256 of `bytes`, 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The key's fingerprint: the SHA-256 of the DER SubjectPublicKeyInfo of the
// first PEM block of `pem`, a PUBLIC KEY or a CERTIFICATE (its subject's
// key), as PublicKey::fromPem reads it. Throws std::invalid_argument when
// that block is neither; call it on text fromPem took.
std::string keyFingerprint(const std::string& pem);

}  // namespace beacon_record

#endif  // BEACON_RECORD_DIGESTS_HPP
