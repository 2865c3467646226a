// beacon-record: reading a range of an archive, for range --archive,
// export and audit --archive --offline, with the summary a walk has.
#ifndef BEACON_RECORD_ARCHIVE_READING_HPP
#define BEACON_RECORD_ARCHIVE_READING_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "beacon/archive.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

// Whether the archive shows that the service has no record after `last`
// (or, with none, from `from`) up to `to`: `last` is stamped `to`, or the
// archived record after it is joined to it (to the one before `from`).
bool archiveReaches(const Net::Beacon::Archive& archive, std::optional<std::int64_t> last,
                    std::int64_t to);

// Hands the archived records of [summary.askedFrom, summary.askedTo] to
// `sink` in order, a part at a time (false: stop, as for maxFlaws),
// counting in summary.breaks those not joined to the one before (the
// first, unless stamped FROM: records before it may be missing too), and
// sets summary.ended: to, when the archive shows the range ends there,
// else archiveEnd. The sink tallies the records.
void readArchive(const Net::Beacon::Archive& archive, WalkSummary& summary,
                 const std::function<bool(std::span<const Net::Beacon::ArchivedRecord>)>& sink);

// Stores a part of a walk in `archive`, in one transaction, joined to the
// record stamped `after` (the walk's record before it, when archived),
// which becomes its last; counts in summary.stored the records new to the
// archive. A last record whose stamp does not read or does not go forward
// (which ends the walk, and which the archive would refuse, with the whole
// part) is not stored.
void storeWalked(Net::Beacon::Archive& archive, std::span<const Net::Beacon::Record> part,
                 std::optional<std::int64_t>& after, WalkSummary& summary);

// Runs `walk`; an ArchiveError it raises (a full disk, a writer that held
// the archive too long) ends it as Ended::archiveFailure, kept in
// summary.failure, so that the summary says how far it got.
void keepingArchiveFailure(WalkSummary& summary, const std::function<void()>& walk);

}  // namespace beacon_record

#endif  // BEACON_RECORD_ARCHIVE_READING_HPP
