// Every flaw of a run of records, found on one thread or several.
#ifndef BEACON_VERIFY_EVERY_FLAW_HPP
#define BEACON_VERIFY_EVERY_FLAW_HPP

#include <span>
#include <vector>

#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// Every flaw of `records` in chain order, indexes in `records`: each
// record's own (recordFlaws), then its link to the one before as it was
// served, flawed or not, the first's to `before` when there is one. A
// link that fails for a field that does not read or is malformed is left
// out: that field is a flaw of one of the two records, listed with it.
// Spread as firstFlaw is, with the answer of one thread; throws what a
// check throws, the first one thread checking in order would meet.
std::vector<ChainFlaw> everyFlaw(std::span<const Record> records, const Record* before,
                                 const PublicKey& key, unsigned threads);

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_EVERY_FLAW_HPP
