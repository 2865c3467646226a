// beacon-record: its messages on standard error, and the failures that end
// a run with one.
#ifndef BEACON_RECORD_MESSAGES_HPP
#define BEACON_RECORD_MESSAGES_HPP

#include <stdexcept>
#include <string>
#include <string_view>

#include "beacon/queries.hpp"

namespace beacon_record {

// Wrong usage (exit 2): the message names the argument and what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file, the key or standard input that cannot be read (exit 5).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output that cannot be written (exit 7): full, closed, or its
// reader gone.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stand-in of --stand-in, when it cannot be found or started, or ends
// before it serves (exit 3, as for a service that cannot be reached).
class StandInError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `line` and a line break on standard error, in one write.
void writeErr(std::string_view line);

// Writes "beacon-record: MESSAGE" as one line on standard error and
// returns `exit`.
int fail(int exit, std::string_view message);

// `text` between single quotes, each control byte as \xNN, so that no
// argument can move the cursor or end a message's line.
std::string quoted(std::string_view text);

// The message of a failed exchange: "fetch failed (KIND): DESCRIPTION",
// and what to do when the cause is the host built in at build time, which
// may be a placeholder that names no service.
std::string fetchFailure(std::string_view kind, std::string_view description);
std::string fetchFailure(const Net::Beacon::FetchError& error);

}  // namespace beacon_record

#endif  // BEACON_RECORD_MESSAGES_HPP
