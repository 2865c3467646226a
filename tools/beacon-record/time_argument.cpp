#include "time_argument.hpp"

#include <charconv>  // std::from_chars
#include <chrono>    // std::chrono::year_month_day, sys_days
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "messages.hpp"  // quoted

namespace beacon_record {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

constexpr std::string_view kForms =
    " (seconds since 1970, now, -15m, +2h, -1d, 2026-12-21, 2026-12-21T06:00:00Z or "
    "2026-12-21T07:00:00+01:00)";

[[noreturn]] void refuse(const std::string& problem) { throw std::invalid_argument(problem); }

[[noreturn]] void notATime(std::string_view text) {
  refuse("not a time: " + quoted(text) + std::string(kForms));
}

[[noreturn]] void outOfRange(std::string_view text) {
  refuse(quoted(text) + " is past the 64-bit range of time stamps");
}

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `text`, all decimal digits, as a number; nothing when it is past the
// 64-bit range.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A field of `count` digits at `at` in `text`, as a number; nothing when
// those are not all digits.
std::optional<int> field(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return std::nullopt;
  const std::string_view part = text.substr(at, count);
  if (!digits(part)) return std::nullopt;
  return static_cast<int>(*number(part));
}

// "-90s", "+5m": now and a count of whole units. Reckoned in unsigned
// 64-bit numbers, so that the whole range of stamps is reached from any
// now ("-9223372036854775808s" from 0 too) and an overflow is seen before
// it happens.
std::int64_t relative(std::string_view text, std::int64_t now) {
  using Unsigned = std::uint64_t;
  const char unitLetter = text.back();
  const Unsigned unit = unitLetter == 's'   ? 1
                        : unitLetter == 'm' ? 60
                        : unitLetter == 'h' ? 3600
                        : unitLetter == 'd' ? 86400
                                            : 0;
  const std::string_view count = text.substr(1, text.size() - 2);
  if (unit == 0 || !digits(count)) notATime(text);
  Unsigned n = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  if (ec != std::errc{} || n > std::numeric_limits<Unsigned>::max() / unit) outOfRange(text);
  const Unsigned offset = n * unit;
  const bool later = text.front() == '+';
  // The distance from now to the end of the range in that direction: both
  // differences fit an unsigned number, and its arithmetic wraps as they do.
  const Unsigned room = later ? static_cast<Unsigned>(Limits::max()) - static_cast<Unsigned>(now)
                              : static_cast<Unsigned>(now) - static_cast<Unsigned>(Limits::min());
  if (offset > room) outOfRange(text);
  const Unsigned moved = later ? static_cast<Unsigned>(now) + offset
                               : static_cast<Unsigned>(now) - offset;
  return static_cast<std::int64_t>(moved);  // back in range, as checked
}

// "2026-12-21", "2026-12-21T06:00Z", "2026-12-21T07:00:00+01:00".
std::int64_t calendar(std::string_view text) {
  using namespace std::chrono;
  const auto y = field(text, 0, 4), mo = field(text, 5, 2), d = field(text, 8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-') notATime(text);
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) refuse("no such date: " + quoted(text.substr(0, 10)));
  seconds stamp = sys_days{date}.time_since_epoch();
  if (text.size() == 10) return stamp.count();

  // The time of day: "THH:MM" or "THH:MM:SS", then "Z" or "+HH:MM"/"-HH:MM".
  const auto h = field(text, 11, 2), mi = field(text, 14, 2);
  if (text[10] != 'T' || !h || !mi || text[13] != ':') notATime(text);
  std::size_t zone = 16;
  std::optional<int> s = 0;
  if (text.size() > 16 && text[16] == ':') {
    s = field(text, 17, 2);
    if (!s) notATime(text);
    zone = 19;
  }
  const std::string_view clock = text.substr(11, zone - 11);
  if (*h > 23 || *mi > 59 || *s > 59) {
    refuse("no such time of day: " + quoted(clock));
  }
  stamp += hours{*h} + minutes{*mi} + seconds{*s};
  const std::string_view offset = text.substr(zone);
  if (offset == "Z") return stamp.count();
  const auto oh = field(offset, 1, 2), om = field(offset, 4, 2);
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':' || !oh ||
      !om) {
    if (offset.empty()) {
      refuse(quoted(text) + " needs Z for UTC or an offset such as +01:00");
    }
    notATime(text);
  }
  if (*oh > 23 || *om > 59) refuse("no such offset from UTC: " + quoted(offset));
  const seconds east = hours{*oh} + minutes{*om};
  // Local time is UTC plus the offset east: UTC is local time less it.
  stamp += offset[0] == '+' ? -east : east;
  return stamp.count();
}

// The seconds of the unit letter `c`; 0 for none.
std::int64_t unitSeconds(char c) {
  return c == 's' ? 1 : c == 'm' ? 60 : c == 'h' ? 3600 : c == 'd' ? 86400 : 0;
}

}  // namespace

std::int64_t readDuration(std::string_view text) {
  const std::int64_t unit = text.empty() ? 0 : unitSeconds(text.back());
  const std::string_view count = text.substr(0, text.empty() ? 0 : text.size() - 1);
  if (unit == 0 || !digits(count)) {
    refuse("not a duration: " + quoted(text) + " (such as 90s, 15m, 2h or 1d)");
  }
  const std::optional<std::int64_t> n = number(count);
  if (!n || *n > kLongestDuration / unit) {
    refuse(quoted(text) + " is longer than " + std::to_string(kLongestDuration / 86400) + "d");
  }
  return *n * unit;
}

std::int64_t readTime(std::string_view text, std::int64_t now) {
  if (text == "now") return now;
  const bool negative = text.starts_with('-');
  if (digits(negative ? text.substr(1) : text)) {
    const auto value = number(text);
    if (!value) outOfRange(text);
    return *value;
  }
  if (text.size() >= 3 && (text.front() == '-' || text.front() == '+')) {
    return relative(text, now);
  }
  if (text.size() >= 10 && digits(text.substr(0, 4))) return calendar(text);
  notATime(text);
}

}  // namespace beacon_record
