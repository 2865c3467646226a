/*
 * Composes the message an archive's exception carries and gives each kind of failure a fixed name.
 */
#include <string>
#include <string_view>

#include "beacon/archive.hpp"

namespace Net::Beacon::inline BEACON_ABI {

// For path "a.db" and message "opened read-only", what() reads "beacon: archive a.db: opened
// read-only".
ArchiveError::ArchiveError(Kind kind, const std::string& path, const std::string& message)
    : std::runtime_error("beacon: archive " + path + ": " + message), kind_(kind) {}

std::string_view kindName(ArchiveError::Kind kind) noexcept {
  using Kind = ArchiveError::Kind;
  switch (kind) {
    case Kind::notAnArchive: return "notAnArchive";
    case Kind::newerFormat: return "newerFormat";
    case Kind::readOnly: return "readOnly";
    case Kind::busy: return "busy";
    case Kind::full: return "full";
    case Kind::badRecord: return "badRecord";
    case Kind::io: return "io";
  }
  // Reached only by a value no case names, as the switch has no default.
  return "unknown";
}

}  // namespace Net::Beacon
