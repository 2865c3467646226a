/*
 * Moves records out of and into an archive, leaving the outcome in a WalkSummary. readArchive
 * passes parts to a sink, then asks archiveReaches how the range ended. storeWalked links each
 * part to the previous one through the caller's `after`, and keepingArchiveFailure turns an
 * ArchiveError into a summary entry.
 */
#include "archive_reading.hpp"

#include <limits>

#include "stamp_text.hpp"


namespace beacon_record {

using namespace Net::Beacon;

bool archiveReaches(const Archive& archive, std::optional<std::int64_t> last, std::int64_t to) {
  if (last && *last >= to) return true;
  // No stamp can be later, and to + 1 below would overflow.
  if (to == std::numeric_limits<std::int64_t>::max()) return false;
  bool joined = false;
  archive.range(to + 1, std::numeric_limits<std::int64_t>::max(),
                [&](std::span<const ArchivedRecord> part) {
                  // Only the first record past `to` matters, so the scan stops there; with none,
                  // joined stays false.
                  joined = part.front().joined;
                  return false;
                });
  // Joined to the one before it, which is `last` when there is one: a
  // record before FROM otherwise, so that none lies in the range.
  return joined;
}

void readArchive(const Archive& archive, WalkSummary& summary,
                 const std::function<bool(std::span<const ArchivedRecord>)>& sink) {
  summary.breaks = 0;
  if (summary.askedFrom > summary.askedTo) {
    summary.ended = Ended::to;
    return;
  }
  std::optional<std::int64_t> last;
  bool first = true, stopped = false;
  archive.range(summary.askedFrom, summary.askedTo, [&](std::span<const ArchivedRecord> part) {
    for (const ArchivedRecord& r : part) {
      // With FROM 100, an unjoined first record counts as a break at 160 but not at 100.
      const bool opens = first && r.record.timeStamp() == summary.askedFrom;
      if (!r.joined && !opens) ++*summary.breaks;
      first = false;
    }
    last = part.back().record.timeStamp();
    stopped = !sink(part);
    return !stopped;
  });
  if (stopped) {
    summary.ended = Ended::maxFlaws;
  } else {
    summary.ended = archiveReaches(archive, last, summary.askedTo) ? Ended::to : Ended::archiveEnd;
  }
}

void storeWalked(Archive& archive, std::span<const Record> part,
                 std::optional<std::int64_t>& after, WalkSummary& summary) {
  if (part.empty()) return;
  const std::optional<std::int64_t> last = readableTimeStamp(part.back());
  std::optional<std::int64_t> before = after;
  // With `after` 100 and stamps 160, 160, the last is compared with 160, so only the first is
  // kept.
  if (part.size() > 1) before = readableTimeStamp(part[part.size() - 2]);
  const bool forward = last && (!before || *last > *before);
  const std::span<const Record> kept = forward ? part : part.first(part.size() - 1);
  if (kept.empty()) return;
  const PutReport report = archive.putChain(kept, after);
  summary.stored = summary.stored.value_or(0) + report.added;
  // Moved only once putChain has returned: if it throws, `after` and the count stay as they were.
  after = kept.back().timeStamp();
}

void keepingArchiveFailure(WalkSummary& summary, const std::function<void()>& walk) {
  try {
    walk();
  } catch (const ArchiveError& e) {
    summary.ended = Ended::archiveFailure;
    summary.failure = Failure{std::string(kindName(e.kind())), 0, e.what()};
  }
}

}  // namespace beacon_record
