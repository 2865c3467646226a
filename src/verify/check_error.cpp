/*
 * Builds the exception that carries a flaw and a time stamp beside its message.
 */
#include <string>

#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI {

CheckError::CheckError(Flaw flaw, std::int64_t timeStamp,
                       const std::string& message)
    : std::runtime_error(message), flaw_(flaw), timeStamp_(timeStamp) {}

}  // namespace Net::Beacon
