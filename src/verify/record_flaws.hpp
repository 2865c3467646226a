// Every flaw checkRecord looks for in one record, not its first alone.
#ifndef BEACON_VERIFY_RECORD_FLAWS_HPP
#define BEACON_VERIFY_RECORD_FLAWS_HPP

#include <array>

#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// A record's flaws in checkRecord's order, Flaw::none in the places left.
using RecordFlaws = std::array<Flaw, 2>;

// The flaws of `record`: unreadableField or malformedValue alone, as they
// leave nothing to check; else wrongSignature, wrongOutput, both or
// neither. The first is checkRecord's answer. Throws as checkRecord does.
RecordFlaws recordFlaws(const Record& record, const PublicKey& key);

}  // namespace Net::Beacon::detail

#endif  // BEACON_VERIFY_RECORD_FLAWS_HPP
