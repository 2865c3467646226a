// beacon-record: the entrants of a draw, the lines of a file.
#ifndef BEACON_RECORD_ENTRANTS_HPP
#define BEACON_RECORD_ENTRANTS_HPP

#include <string>
#include <vector>

namespace beacon_record {

struct Entrants {
  std::string sha256;               // of the file's bytes, as they are
  std::vector<std::string> lines;   // entrant k is lines[k - 1]
  std::string text;                 // the file's bytes, for a draw's page to hold
};

// The entrants in `text`: its lines, split at LF, a CR ending a line
// dropped (so CR LF files read the same), and the empty line after a final
// LF not counted. The digest is of the bytes, CRs and all. Throws
// std::invalid_argument, saying where, for text that is not UTF-8 or holds
// no line.
Entrants entrantsOf(const std::string& text);

// The entrants of the file at `path`; InputError, naming it, when it cannot
// be read or is no list of entrants.
Entrants readEntrants(const std::string& path);

}  // namespace beacon_record

#endif  // BEACON_RECORD_ENTRANTS_HPP
