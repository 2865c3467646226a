#include <memory>
#include <string>

#include "beacon/queries.hpp"

namespace Net::Beacon {

FetchError::FetchError(const std::string& description)
    : std::runtime_error(description),
      description_(std::make_shared<const std::string>(description)) {}

}  // namespace Net::Beacon
