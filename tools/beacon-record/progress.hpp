// beacon-record: a walk's progress, on standard error when that is a
// terminal.
#ifndef BEACON_RECORD_PROGRESS_HPP
#define BEACON_RECORD_PROGRESS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "beacon/record.hpp"

namespace beacon_record {

// "1:05" or "2:03:04".
std::string clockTime(double seconds);

// Whether standard error is a terminal, where progress is shown.
bool progressShown();

// One line redrawn in place on standard error, padded over the line before
// (as a terminal that knows no escape sequences shows it too), and wiped,
// the cursor back at its start, when done. Draws nothing off a terminal.
class StatusLine {
 public:
  StatusLine() : shown_(progressShown()) {}
  ~StatusLine() { wipe(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool shown() const { return shown_; }
  void draw(const std::string& line);
  void wipe();

 private:
  const bool shown_;
  std::size_t width_ = 0;
};

// The audit's progress: records so far, records a second, and the time
// left, from the stamps still to come (up to `to`, or to now: the service
// signs nothing ahead) at the frequency of the last record and the pace so
// far. Redrawn a few times a second at most, and wiped at the end, before
// the summary.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(std::int64_t to, Clock::time_point started);

  void update(std::size_t records, const Net::Beacon::Record& last);
  // Wipes the line, for other output; the next update draws it again.
  void wipe() { line_.wipe(); }

 private:
  StatusLine line_;
  std::int64_t to_;
  const Clock::time_point started_;
  Clock::time_point drawn_{};
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_PROGRESS_HPP
