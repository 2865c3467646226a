/*
 * Keeps one line of progress on standard error, redrawn in place, with the count of records, the
 * pace and an estimate of the time left. Progress::update makes the text and StatusLine::draw puts
 * it over the previous one, whose length it remembers.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "stamp_text.hpp"

namespace beacon_record {

std::string clockTime(double seconds) {
  // The cap keeps the cast within long long even for a huge or infinite estimate. Adding 0.5
  // rounds before the split, so 3599.6 gives 1:00:00, and 3725.4 gives 1:02:05.
  const auto whole = static_cast<long long>(std::min(seconds, 1e15) + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

bool progressShown() { return ::isatty(2) == 1; }

void StatusLine::draw(const std::string& line) {
  if (!shown_) return;
  std::string padded = line;
  // Spaces cover what a longer previous line would leave behind: 40 characters after 46 get 6.
  if (padded.size() < width_) padded.append(width_ - padded.size(), ' ');
  // For an empty line the second return puts the cursor back at the start, ready for other output.
  std::cerr << '\r' << padded << (line.empty() ? "\r" : "") << std::flush;
  width_ = line.size();
}

void StatusLine::wipe() {
  if (width_ > 0) draw("");
}

Progress::Progress(std::int64_t to, Clock::time_point started) : to_(to), started_(started) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // An end in the future is cut to the present, so the estimate does not count records whose time
  // has not come.
  to_ = std::min<std::int64_t>(to_, now);
}

void Progress::update(std::size_t records, const Net::Beacon::Record& last) {
  const auto now = Clock::now();
  // At most one redraw in 200 ms, however fast records arrive.
  if (!line_.shown() || now - drawn_ < std::chrono::milliseconds(200)) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double pace = seconds > 0 ? static_cast<double>(records) / seconds : 0;
  std::string text = std::to_string(records) + " records, up to " + timeStampOf(last);
  char rate[48];
  std::snprintf(rate, sizeof rate, ", %.0f records/s", pace);
  text += rate;
  const auto ts = readableTimeStamp(last);
  std::optional<std::int64_t> frequency;
  try {
    frequency = last.frequency();
  } catch (const Net::Beacon::ReadError&) {
  }
  if (ts && frequency && *frequency > 0 && pace > 0) {
    // In doubles: a stamp far before `to` would overflow the difference.
    const double toCome = *ts < to_ ? (static_cast<double>(to_) - static_cast<double>(*ts)) /
                                          static_cast<double>(*frequency)
                                    : 0.0;
    text += ", about " + clockTime(toCome / pace) + " left";
  }
  line_.draw(text);
}

}  // namespace beacon_record
