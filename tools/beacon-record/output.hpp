// beacon-record: what it writes on standard output, records in the text
// form or as JSON lines, each write checked.
#ifndef BEACON_RECORD_OUTPUT_HPP
#define BEACON_RECORD_OUTPUT_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "beacon/record.hpp"
#include "beacon/verify.hpp"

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
  // so that a field that does not read (ReadError) prints nothing of it;
  // in JSON, std::range_error for a version that has no JSON form.
  std::string recordLine(const Net::Beacon::Record& record) const;

 private:
  bool json_;
};

// The name of `flaw` in JSON output: the enumerator's, "wrongSignature".
std::string_view flawName(Net::Beacon::Flaw flaw);

// `text`, UTF-8, as a JSON string: `"` and `\` escaped, control
// characters as \u00XX (and 127 as \u007f).
std::string jsonString(std::string_view text);

// `value` as a JSON number, or null when absent.
std::string jsonNumber(const std::optional<std::int64_t>& value);

}  // namespace beacon_record

#endif  // BEACON_RECORD_OUTPUT_HPP
