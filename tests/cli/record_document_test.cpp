// export --xml's record documents: decoded by the library, each gives back
// the record written, whatever its texts hold.
#include "record_document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "beacon/decode.hpp"
#include "beacon/record.hpp"

namespace {

using Net::Beacon::Bytes;
using Net::Beacon::Record;
using Net::Beacon::Text;

struct Texts {
  const char* why;
  Text version;
  Bytes bytes;  // every byte field
  std::int64_t integer;  // every integer field
};

TEST(RecordDocument, DecodesToTheRecordWritten) {
  // Strings with a NUL byte are given their length, since a plain literal would end there: "a\0b"
  // would become "a". A bare carriage return would come back from an XML parser as a newline,
  // hence the case for references.
  const Texts kCases[] = {
      {"plain", U"Version 1.0", "F39935AB", 60},
      {"markup characters", U"a&b<c>d&amp;]]>", "<&>\"'", 0},
      {"control characters as references", U"\t\n\r\x01\x1f\x7f", Bytes("\x01\n\x7f", 3), -1},
      {"code points past ASCII", U"\u00e9\u20ac\U0001F600", "\xe9\xff\x80", 1},
      {"empty texts, extreme integers", U"", "", std::numeric_limits<std::int64_t>::min()},
      {"a NUL byte", U"x", Bytes("a\0b", 3), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Texts& c : kCases) {
    // The suffixes make the four byte fields differ even when the text is empty ("", "p", "s",
    // "o"), so two swapped fields would show. The three integers are equal here; the test below
    // tells them apart.
    const Record record(c.version, c.integer, c.integer, c.bytes, c.bytes + "p", c.bytes + "s",
                        c.bytes + "o", c.integer);
    const std::string document = beacon_record::recordDocument(record);
    const std::optional<Record> back = Net::Beacon::getRecord(document);
    // Stops before an empty result is dereferenced, and prints the document that did not decode.
    ASSERT_TRUE(back.has_value()) << c.why << ": " << document;
    EXPECT_TRUE(*back == record) << c.why << ": " << document;
  }
}

// Compares the whole text, down to indentation and the final newline, with a different value in
// each field, so the order of the elements is fixed too.
TEST(RecordDocument, HasTheServiceShape) {
  const Record record(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  EXPECT_EQ(beacon_record::recordDocument(record),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<record xmlns=\"http://beacon.example.org/record/0.1/\">\n"
            "  <version>1.0</version>\n  <frequency>60</frequency>\n"
            "  <timeStamp>120</timeStamp>\n  <seedValue>AA</seedValue>\n"
            "  <previousOutputValue>BB</previousOutputValue>\n"
            "  <signatureValue>CC</signatureValue>\n  <outputValue>DD</outputValue>\n"
            "  <statusCode>0</statusCode>\n</record>\n");
}

}  // namespace
