// A record as the archive stores it: the fields as they came, in the forms
// a store keeps, and back.
#ifndef BEACON_ARCHIVE_ROW_HPP
#define BEACON_ARCHIVE_ROW_HPP

#include <cstddef>
#include <cstdint>

#include "beacon/record.hpp"
#include "record/field_access.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// An integer field: a plain number (also a text that is exactly its
// number's decimal writing, the usual case, which reads back as one), a
// text as it came, or the message of a text that can never read.
struct IntegerColumn {
  IntegerText::Kind kind = IntegerText::plain;
  std::int64_t number = 0;  // for `plain`
  Bytes text;               // for `raw` and `message`

  friend bool operator==(const IntegerColumn&, const IntegerColumn&) = default;
};

struct Row {
  std::int64_t stamp = 0;  // the time stamp's value, by which rows are kept
  // `version`: its characters as bytes when all are ASCII, else each as
  // four bytes, least significant first.
  Bytes version;
  bool wideVersion = false;
  IntegerColumn frequency;
  IntegerColumn timeStamp;  // never a `message`: such a stamp does not read
  Bytes seedValue;
  Bytes previousOutputValue;
  Bytes signatureValue;
  Bytes outputValue;
  IntegerColumn statusCode;
  // Kept beside the fields, not compared with them.
  bool joined = false;
  std::size_t others = 0;
};

// Whether the eight fields' texts are the same.
bool sameFields(const Row& a, const Row& b) noexcept;

// The row of `record`; nothing when its time stamp does not read.
std::optional<Row> rowOf(const Record& record);

// The record of `row`, its strings moved out of it.
Record recordOf(Row&& row);

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_ROW_HPP
