// The first flaw of a run of records, found on one thread or several.
#ifndef BEACON_VERIFY_FIRST_FLAW_HPP
#define BEACON_VERIFY_FIRST_FLAW_HPP

#include <cstddef>
#include <optional>
#include <span>

#include "beacon/verify.hpp"
#include "verify/threads.hpp"  // kRecordsPerThread

namespace Net::Beacon::inline BEACON_ABI::detail {

// The first flaw of `records`, each checked with `checkRecord` and then
// linked to the one before, the first to `before` when there is one; its
// index is in `records`. Spread over up to `threads` threads, the caller's
// among them, and at most one per `kRecordsPerThread` records, with the
// answer of one thread. Throws what a check throws, as one thread would.
std::optional<ChainFlaw> firstFlaw(std::span<const Record> records,
                                   const Record* before, const PublicKey& key,
                                   unsigned threads);

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_FIRST_FLAW_HPP
