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

// `stamp` as an ISO 8601 time in UTC, "2025-12-20T16:00:00Z"; nothing for
// one outside the years 0000 to 9999, which that form does not reach.
std::optional<std::string> utcTime(std::int64_t stamp);

// `stamp` in decimal with its UTC time beside it, for summaries:
// "1766246400 (2025-12-20T16:00:00Z)", or the decimal alone when utcTime
// gives nothing.
std::string stampWithUtc(std::int64_t stamp);

}  // namespace beacon_record

#endif  // BEACON_RECORD_STAMP_TEXT_HPP
