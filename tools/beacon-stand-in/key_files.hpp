// beacon-stand-in: the files it reads and writes beside its chain: the key
// of a live chain kept across starts, and the public key and certificate
// it gives out.
#ifndef BEACON_STAND_IN_TOOL_KEY_FILES_HPP
#define BEACON_STAND_IN_TOOL_KEY_FILES_HPP

#include <string>

namespace beacon_stand_in {

// The private key in the file at `path`, when there is one; otherwise a new
// 2048-bit RSA key, written whole to a file of mode 0600 and linked into
// place: never through a symbolic link, never over another file (the key
// of one another start made meanwhile is taken instead). Throws
// std::system_error for a file it cannot read or make, std::runtime_error
// for one that holds no private key, or for a dangling link at `path`.
std::string keptPrivateKey(const std::string& path);

// Writes `text` to the file at `path`, replacing what it held. Throws
// std::system_error when it cannot.
void writeFile(const std::string& path, const std::string& text);

}  // namespace beacon_stand_in

#endif  // BEACON_STAND_IN_TOOL_KEY_FILES_HPP
