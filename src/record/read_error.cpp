#include <string>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

std::string joined(std::string_view field, std::string_view message) {
  if (field.empty()) return std::string(message);
  std::string text;
  text.reserve(field.size() + 2 + message.size());
  text += field;
  text += ": ";
  text += message;
  return text;
}

}  // namespace

// Out of line: the message is joined in the library, not in each thrower.
ReadError::ReadError(std::string_view field, std::string_view message)
    : std::runtime_error(joined(field, message)), fieldLength_(field.size()) {}

}  // namespace Net::Beacon
