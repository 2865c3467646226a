// Reading an archive's records and checking them at once, on every core.
#ifndef BEACON_ARCHIVE_CHECKED_READING_HPP
#define BEACON_ARCHIVE_CHECKED_READING_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/store.hpp"
#include "beacon/archive.hpp"
#include "beacon/record.hpp"
#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// Records read and checked, in chain order, with their marks and flaws.
struct CheckedPart {
  std::vector<Record> records;
  std::vector<ArchivedMarks> marks;
  // Every flaw of these records in chain order, indexes within the part:
  // each record's own, then, for a joined one, its link to the archived
  // record before it (as ChainChecker::addAll lists them). An unjoined
  // record is linked to nothing: records may be missing before it.
  std::vector<ChainFlaw> flaws;
  // The thread that read them, which frees them when they are handed back.
  std::size_t reader = 0;
};

// Reads the archived records stamped in [from, to] and checks them with
// `key`, on `threads` threads each on a read-only connection of its own,
// which claim a few hundred records at a time in order, and read and check
// them together: so that the reading is spread over every core as the
// checks are, with no core left waiting for it. Hands the parts to `take`
// in order, on the calling thread, while the threads go on ahead (by at
// most a few parts each); stops when `take` returns false. `before` is the
// record the first one is linked to, if joined; none for no link. Returns
// how many records were handed on. Throws what the reading or a check
// threw, once the parts before it are handed on, and what `take` throws.
// The threads end with the call.
std::size_t checkedReading(Store& store, std::int64_t from, std::int64_t to,
                           const PublicKey& key, unsigned threads, const Record* before,
                           const std::function<bool(CheckedPart&)>& take);

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_CHECKED_READING_HPP
