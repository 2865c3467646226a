/*
 * Turns a flaw into a fixed English phrase; the stream operator prints that same phrase, so the
 * two agree in wording.
 */
#include <ostream>
#include <string_view>

#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::string_view describe(Flaw flaw) noexcept {
  switch (flaw) {
    case Flaw::none: return "no flaw";
    case Flaw::unreadableField: return "an integer field does not read";
    case Flaw::malformedValue: return "a field is not of the service's form";
    case Flaw::wrongSignature: return "the signature does not verify";
    case Flaw::wrongOutput:
      return "the output value is not the hash of the signature";
    case Flaw::brokenLink:
      return "the previous output value does not match the record before";
    case Flaw::outOfOrder:
      return "the time stamp does not follow the record before";
    case Flaw::notAsked: return "the record is not the one asked for";
    case Flaw::conflicting:
      return "another record of the same time stamp was met";
  }
  // Reached only by a value without a case, such as a stray integer cast to Flaw; with no default
  // label, a compiler can warn of an enumerator left out.
  return "an unknown flaw";
}

std::ostream& operator<<(std::ostream& out, Flaw flaw) {
  return out << describe(flaw);
}

}  // namespace Net::Beacon
