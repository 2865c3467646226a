// beacon-record's time arguments, read against a now the test chooses, and
// the UTC times its summaries print beside stamps.
#include "time_argument.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "stamp_text.hpp"

namespace {

using beacon_record::readTime;
using Limits = std::numeric_limits<std::int64_t>;

// Handed to readTime in place of the clock, so a relative row has one right answer whenever the
// test runs: "-15m" must give 1766246400 - 900.
constexpr std::int64_t kNow = 1766246400;  // 2025-12-20T16:00:00Z
// One instant that many rows spell differently: 07:00+01:00, 22:00-08:00 the day before and
// 11:45+05:45 all have to come to it. The date alone means midnight UTC, six hours earlier.
constexpr std::int64_t kSolstice = 1797832800;  // 2026-12-21T06:00:00Z
// This and kLast bound the stamps that have a UTC text, not those readTime may return: with an
// offset, a four-digit year can name an instant up to 23:59 outside them.
constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLast = 253402300799;  // 9999-12-31T23:59:59Z

struct Read {
  std::string_view text;
  // Set row by row, because the overflow rows need a now at or beside an end of the 64-bit range,
  // where a single second decides the outcome.
  std::int64_t now;
  std::int64_t stamp;
};

TEST(TimeArgument, ReadsEachForm) {
  // The rows at the range's ends pin the arithmetic. From Limits::min(), "+18446744073709551615s"
  // adds 2^64 - 1 and lands exactly on Limits::max(), so a count too large for a signed 64-bit
  // integer must still be taken when the sum fits. An offset is subtracted to reach UTC:
  // 0000-01-01T00:00:00+23:59 is 86340 seconds before kFirst.
  const Read cases[] = {
      // Integers, the whole range.
      {"0", kNow, 0},
      {"-1", kNow, -1},
      {"1766246460", kNow, 1766246460},
      {"9223372036854775807", kNow, Limits::max()},
      {"-9223372036854775808", kNow, Limits::min()},
      {"007", kNow, 7},
      {"now", kNow, kNow},
      {"now", Limits::min(), Limits::min()},
      // Relative to now.
      {"-90s", kNow, kNow - 90},
      {"-15m", kNow, kNow - 900},
      {"-2h", kNow, kNow - 7200},
      {"-1d", kNow, kNow - 86400},
      {"+5m", kNow, kNow + 300},
      {"+0s", kNow, kNow},
      {"-0d", kNow, kNow},
      {"+1s", Limits::max() - 1, Limits::max()},
      {"-1s", Limits::min() + 1, Limits::min()},
      {"+9223372036854775807s", 0, Limits::max()},
      {"-9223372036854775808s", 0, Limits::min()},
      {"+18446744073709551615s", Limits::min(), Limits::max()},
      {"-18446744073709551615s", Limits::max(), Limits::min()},
      {"+106751991167300d", 0, 106751991167300 * 86400},
      // Dates and times, in UTC and at offsets.
      {"2026-12-21", kNow, kSolstice - 6 * 3600},
      {"2026-12-21T06:00:00Z", kNow, kSolstice},
      {"2026-12-21T06:00Z", kNow, kSolstice},
      {"2026-12-21T07:00:00+01:00", kNow, kSolstice},
      {"2026-12-21T07:00+01:00", kNow, kSolstice},
      {"2026-12-20T22:00:00-08:00", kNow, kSolstice},
      {"2026-12-21T11:45:00+05:45", kNow, kSolstice},
      {"2026-12-21T06:00:00+00:00", kNow, kSolstice},
      {"2026-12-21T06:00:00-00:00", kNow, kSolstice},
      {"2026-12-21T06:00:59Z", kNow, kSolstice + 59},
      {"1970-01-01", kNow, 0},
      {"1969-12-31T23:59:59Z", kNow, -1},
      {"1970-01-01T00:59:59+01:00", kNow, -1},
      // Leap days: every fourth year, but not every hundredth, but every
      // four hundredth.
      {"2024-02-29", kNow, 1709164800},
      {"2000-02-29", kNow, 951782400},
      {"2024-03-01", kNow, 1709164800 + 86400},
      // The extremes of four-digit years, and offsets that cross them.
      {"0000-01-01", kNow, kFirst},
      {"9999-12-31T23:59:59Z", kNow, kLast},
      {"0000-01-01T00:00:00+23:59", kNow, kFirst - 23 * 3600 - 59 * 60},
      {"9999-12-31T23:59:59-23:59", kNow, kLast + 23 * 3600 + 59 * 60},
  };
  for (const Read& c : cases) {
    SCOPED_TRACE(c.text);
    // A refusal is caught for each row, so one text wrongly refused is reported with its message
    // and the rows after it still run.
    try {
      EXPECT_EQ(readTime(c.text, c.now), c.stamp);
    } catch (const std::invalid_argument& e) {
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
}

struct Refusal {
  std::string_view text;
  std::int64_t now;
  // Matched as a part of the message, so most rows give only the words that tell one kind of
  // refusal from another. Empty marks a text that must be read.
  std::string_view problem;  // in what() for the refusal
};

TEST(TimeArgument, RefusesWhatNamesNoTime) {
  // Each range row sits just past a limit that ReadsEachForm reaches. 106751991167300 days are
  // 9223372036854720000 seconds and fit from 0; one day more does not. 213503982334602 days come
  // to more than 2^64 - 1 seconds, so the multiplication by 86400 must be guarded as well as the
  // addition to now.
  const Refusal cases[] = {
      {"", kNow, "not a time: ''"},
      {"x", kNow, "not a time: 'x'"},
      {"Now", kNow, "not a time"},
      {"now+1", kNow, "not a time"},
      {"1.5", kNow, "not a time"},
      {"12x", kNow, "not a time"},
      {"1e3", kNow, "not a time"},
      {" 1", kNow, "not a time"},
      {"+1", kNow, "not a time"},
      {"-", kNow, "not a time"},
      {"5m", kNow, "not a time"},
      {"-5y", kNow, "not a time"},
      {"--5m", kNow, "not a time"},
      {"-1.5h", kNow, "not a time"},
      {"-m", kNow, "not a time"},
      // Past the 64-bit range: refused, never wrapped.
      {"9223372036854775808", kNow, "past the 64-bit range"},
      {"-9223372036854775809", kNow, "past the 64-bit range"},
      {"99999999999999999999", kNow, "past the 64-bit range"},
      {"+1s", Limits::max(), "past the 64-bit range"},
      {"-1s", Limits::min(), "past the 64-bit range"},
      {"+9223372036854775808s", 0, "past the 64-bit range"},
      {"-9223372036854775809s", 0, "past the 64-bit range"},
      {"+18446744073709551616s", Limits::min(), "past the 64-bit range"},
      {"+106751991167301d", 0, "past the 64-bit range"},
      {"-213503982334602d", Limits::max(), "past the 64-bit range"},
      // Dates and times that do not exist.
      {"2025-02-29", kNow, "no such date: '2025-02-29'"},
      {"1900-02-29", kNow, "no such date"},
      {"2026-04-31", kNow, "no such date"},
      {"2026-13-01", kNow, "no such date"},
      {"2026-00-10", kNow, "no such date"},
      {"2026-12-00", kNow, "no such date"},
      {"2026-12-21T24:00Z", kNow, "no such time of day: '24:00'"},
      {"2026-12-21T06:60Z", kNow, "no such time of day"},
      {"2026-12-21T23:59:60Z", kNow, "no such time of day"},
      {"2026-12-21T06:00+24:00", kNow, "no such offset from UTC: '+24:00'"},
      {"2026-12-21T06:00+01:60", kNow, "no such offset"},
      // Forms close to the ones taken.
      {"2026-12-21T06:00", kNow, "needs Z for UTC or an offset"},
      {"2026-12-21T06:00:00", kNow, "needs Z"},
      {"2026-12-21T06:00:00+01", kNow, "not a time"},
      {"2026-12-21T06:00:00+0100", kNow, "not a time"},
      {"2026-12-21T06:00:00.5Z", kNow, "not a time"},
      {"2026-12-21t06:00z", kNow, "not a time"},
      {"2026-12-21 06:00Z", kNow, "not a time"},
      {"2026-12-21T6:00Z", kNow, "not a time"},
      {"2026-12-21T06Z", kNow, "not a time"},
      {"2026-12-21TZ", kNow, "not a time"},
      {"2026-12-21Z", kNow, "not a time"},
      {"2026-1-21", kNow, "not a time"},
      {"2026/12/21", kNow, "not a time"},
      {"20261221", kNow, ""},  // an integer, read as one: not refused
      {"+2026-12-21", kNow, "not a time"},
      {"12026-12-21", kNow, "not a time"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    // Has to come before the try block, which counts any value returned as a failure.
    if (c.problem.empty()) {
      EXPECT_NO_THROW((void)readTime(c.text, c.now));
      continue;
    }
    try {
      // Kept in a variable so that a text wrongly accepted is reported with the stamp it was taken
      // for.
      const std::int64_t read = readTime(c.text, c.now);
      ADD_FAILURE() << "read as " << read;
    } catch (const std::invalid_argument& e) {
      // Checks the reason as well as the refusal: a day that does not exist must not be reported
      // as a malformed text. The whole message is printed when the words are not in it.
      EXPECT_NE(std::string_view(e.what()).find(c.problem), std::string_view::npos) << e.what();
    }
  }
}

TEST(TimeArgument, UtcTimesReadBack) {
  // Both ends are tested from each side: kLast still has a text, while kLast + 1, which would need
  // a five-digit year, has none.
  const struct {
    std::int64_t stamp;
    std::optional<std::string_view> utc;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {kNow, "2025-12-20T16:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},
      {kFirst, "0000-01-01T00:00:00Z"},
      {kLast, "9999-12-31T23:59:59Z"},
      {kFirst - 1, std::nullopt},
      {kLast + 1, std::nullopt},
      {Limits::min(), std::nullopt},
      {Limits::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    // Compares optionals, so a row without a text passes only if utcTime gives none either.
    EXPECT_EQ(beacon_record::utcTime(c.stamp), c.utc);
    if (c.utc) {
      // The text printed must be one readTime accepts, and must lead back to the same second. It
      // is absolute, so the now passed here must not affect the result.
      EXPECT_EQ(readTime(*c.utc, kNow), c.stamp);
      // For stamp 0 the expected text is "0 (1970-01-01T00:00:00Z)".
      EXPECT_EQ(beacon_record::stampWithUtc(c.stamp),
                std::to_string(c.stamp) + " (" + std::string(*c.utc) + ")");
    } else {
      // Without a UTC text the number stands alone, with no empty parentheses: kLast + 1 prints as
      // 253402300800.
      EXPECT_EQ(beacon_record::stampWithUtc(c.stamp), std::to_string(c.stamp));
    }
  }
}

// draw's --patience: a relative time's form without the sign.
TEST(Duration, ReadsTheUnitsAndRefusesTheRest) {
  using beacon_record::kLongestDuration;
  using beacon_record::readDuration;
  // The limit itself is allowed, in whichever unit it is written: 366 * 86400 = 31622400 seconds.
  // Leading zeros do not change the base, so "007m" is 7 * 60 = 420.
  const struct {
    std::string_view text;
    std::int64_t seconds;
  } read[] = {{"0s", 0}, {"90s", 90}, {"15m", 900}, {"2h", 7200}, {"1d", 86400},
              {"007m", 420}, {"366d", kLongestDuration}, {"31622400s", kLongestDuration}};
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readDuration(c.text), c.seconds);
  }
  // A well-formed duration that is too long gets a message of its own, from the first second past
  // the limit, 31622401s. A count too big for 64 bits must get that message too, rather than pass
  // as a small wrapped value or be called malformed.
  const struct {
    std::string_view text;
    std::string_view problem;
  } refused[] = {
      {"", "not a duration: ''"}, {"90", "not a duration"},   {"+5m", "not a duration"},
      {"-5m", "not a duration"},  {"m", "not a duration"},    {"1.5h", "not a duration"},
      {"5M", "not a duration"},   {"5 m", "not a duration"},  {"1w", "not a duration"},
      {"367d", "'367d' is longer than 366d"},
      {"31622401s", "is longer than"},
      {"99999999999999999999s", "is longer than"},  // past 64 bits: not wrapped
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    try {
      (void)readDuration(c.text);
      // Reached only when readDuration returned, which no row here allows.
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string_view(e.what()).find(c.problem), std::string_view::npos) << e.what();
    }
  }
}

}  // namespace
