// beacon-record: time stamps as people write them on a command line.
#ifndef BEACON_RECORD_TIME_ARGUMENT_HPP
#define BEACON_RECORD_TIME_ARGUMENT_HPP

#include <cstdint>
#include <string_view>

namespace beacon_record {

// The time stamp, in seconds since 1970-01-01T00:00:00Z, that `text`
// names, `now` being the time stamp of the present:
//   - a decimal integer, the whole 64-bit range, '-' allowed: itself;
//   - "now";
//   - now plus or minus a count of seconds, minutes, hours or days:
//     "-90s", "-15m", "-2h", "-1d", "+5m";
//   - an ISO 8601 date, midnight UTC ("2026-12-21"), or a date and time in
//     UTC or at an offset from it, with or without seconds:
//     "2026-12-21T06:00:00Z", "2026-12-21T06:00Z",
//     "2026-12-21T07:00:00+01:00", "2026-12-20T22:00-08:00".
// Throws std::invalid_argument saying what is wrong for anything else: a
// form not listed, a date or time of day that does not exist, a value past
// the 64-bit range.
std::int64_t readTime(std::string_view text, std::int64_t now);

// The seconds of a duration written as the relative times are, without the
// sign: "90s", "15m", "2h", "1d", up to kLongestDuration. Throws
// std::invalid_argument saying what is wrong for anything else.
std::int64_t readDuration(std::string_view text);

// The longest duration readDuration takes: a year, far past any wait, and
// far from overflowing a stamp it is added to.
inline constexpr std::int64_t kLongestDuration = 366 * 86400;

}  // namespace beacon_record

#endif  // BEACON_RECORD_TIME_ARGUMENT_HPP
