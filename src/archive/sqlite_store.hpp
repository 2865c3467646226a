// The archive's store in a SQLite file.
#ifndef BEACON_ARCHIVE_SQLITE_STORE_HPP
#define BEACON_ARCHIVE_SQLITE_STORE_HPP

#include <memory>
#include <string>

#include "archive/store.hpp"
#include "beacon/archive.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// The format this library writes, kept in the file's user_version; a
// file of a higher one is refused, never written.
inline constexpr int kArchiveFormat = 1;
// In the file's application_id: "BCNA", an archive of this library's.
inline constexpr int kArchiveApplicationId = 0x42434e41;

// Opens the SQLite archive at `path`, making it when missing; throws
// `ArchiveError` as `Archive`'s constructor says.
std::unique_ptr<Store> openSqliteStore(const std::string& path, const ArchiveOptions& options);

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_SQLITE_STORE_HPP
