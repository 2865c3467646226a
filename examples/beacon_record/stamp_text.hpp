// beacon-record: how it shows records' time stamps.
#ifndef BEACON_RECORD_STAMP_TEXT_HPP
#define BEACON_RECORD_STAMP_TEXT_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "beacon/record.hpp"

namespace beacon_record {

// The record's time stamp; nothing when it does not read.
std::optional<std::int64_t> readableTimeStamp(const Net::Beacon::Record& record);

// The record's time stamp in decimal; "?" when it does not read.
std::string timeStampOf(const Net::Beacon::Record& record);

}  // namespace beacon_record

#endif  // BEACON_RECORD_STAMP_TEXT_HPP
