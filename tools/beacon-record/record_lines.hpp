// beacon-record: records read back from the JSON lines it prints (toJson's
// form), so that its own output can be checked again.
#ifndef BEACON_RECORD_RECORD_LINES_HPP
#define BEACON_RECORD_RECORD_LINES_HPP

#include <stdexcept>
#include <string_view>
#include <vector>

#include "beacon/record.hpp"

namespace beacon_record {

// A line that is not a record in toJson's form; what() says which line and
// why ("line 2: a \"summary\" line, not a record").
class NotARecordLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `text` is JSON lines rather than a record document: its first
// character past white space is '{', which no XML document starts with.
bool looksLikeJsonLines(std::string_view text);

// The records of `text`, one JSON object a line (blank lines skipped), each
// with the eight keys of toJson and nothing else: "version" a string, the
// byte fields strings of characters up to U+00FF (one a byte), the integer
// fields JSON integers within 64 bits. Throws NotARecordLine at the first
// line that is not one.
std::vector<Net::Beacon::Record> recordsFromJsonLines(std::string_view text);

// One such object, already parsed from JSON text; for the records a receipt
// holds. Throws NotARecordLine (without a line number) when it is not one.
Net::Beacon::Record recordFromJson(std::string_view objectText);

}  // namespace beacon_record

#endif  // BEACON_RECORD_RECORD_LINES_HPP
