// beacon-record: what it writes on standard output, records in the text
// form or as JSON lines, each write checked.
#ifndef BEACON_RECORD_OUTPUT_HPP
#define BEACON_RECORD_OUTPUT_HPP

#include <string>
#include <string_view>

#include "beacon/record.hpp"

namespace beacon_record {

// Makes a write to a closed pipe fail with EPIPE, which ends the run with
// exit 7, instead of killing the process with SIGPIPE. Call it first.
void ignoreBrokenPipes();

// Writes `text` to standard output at once, unbuffered; throws OutputError
// when any of it cannot be written.
void writeOut(std::string_view text);

// The form of the records and results printed.
class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  bool json() const { return json_; }

  // One line for `record`: its text form or its JSON object. Built whole,
  // so that a field that does not read (ReadError) prints nothing of it.
  std::string recordLine(const Net::Beacon::Record& record) const;

 private:
  bool json_;
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_OUTPUT_HPP
