/*
 * Formats time stamps for messages, with fallbacks in place of exceptions: a stamp that does not
 * read becomes nullopt or "?", and one without a printable date is shown as its number alone.
 */
#include "stamp_text.hpp"

#include <chrono>  // std::chrono::year_month_day, hh_mm_ss
#include <cstdio>  // std::snprintf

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

std::optional<std::string> utcTime(std::int64_t stamp) {
  using namespace std::chrono;
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  // Outside these bounds the year would not fit the four digits of the format.
  if (stamp < kFirst || stamp > kLast) return std::nullopt;
  const sys_seconds time{seconds{stamp}};
  // floor rounds down before 1970 as well, so the time of day is never negative: -1 gives
  // 1969-12-31 and 23:59:59.
  const sys_days date = floor<days>(time);
  const year_month_day ymd{date};
  const hh_mm_ss clock{time - date};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string stampWithUtc(std::int64_t stamp) {
  const auto utc = utcTime(stamp);
  return utc ? std::to_string(stamp) + " (" + *utc + ")" : std::to_string(stamp);
}

}  // namespace beacon_record
