/*
 * Turns the ReadError of a time stamp that does not read into an empty optional; other exceptions
 * pass through.
 */
#include "stamp_text.hpp"

namespace beacon_record {

std::optional<std::int64_t> readableTimeStamp(const Net::Beacon::Record& record) {
  try {
    return record.timeStamp();
  } catch (const Net::Beacon::ReadError&) {
    return std::nullopt;
  }
}

std::string timeStampOf(const Net::Beacon::Record& record) {
  const auto ts = readableTimeStamp(record);
  return ts ? std::to_string(*ts) : "?";
}

}  // namespace beacon_record
