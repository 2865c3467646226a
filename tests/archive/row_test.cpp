// Records keep every field as they came, through a file and back.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "archive/archive_files.hpp"
#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "support/data.hpp"

namespace {

using beacon_test::Fields;
using beacon_test::TestFolder;
using namespace Net::Beacon;

// The text form, or the error it ends in: two records print alike when
// both give the same.
Text printed(const Record& record) {
  // The two prefixes keep a text form from ever equalling an error message. The message is widened
  // one char at a time with no decoding, which is enough because both records go through the same
  // steps.
  try {
    return U"text " + show(record);
  } catch (const ReadError& e) {
    const std::string what = e.what();
    return U"error " + Text(what.begin(), what.end());
  }
}

// A document that does not decode gives an empty optional, which the loop over the cases catches
// with ASSERT_TRUE before it uses the record.
std::optional<Record> decoded(const Fields& fields) { return getRecord(fields.document()); }

// The pointer to member picks the one field to replace; the others keep the defaults of Fields, so
// a case differs from the default document in a single place.
Fields withField(std::string Fields::*field, const std::string& text) {
  Fields fields;
  fields.*field = text;
  return fields;
}

TEST(ArchivedRecord, ComesBackAsItCame) {
  const std::int64_t low = std::numeric_limits<std::int64_t>::min();
  // Decoded cases carry field texts such as " 60\n" or "0120", which a bare integer would lose.
  // The last two cases are built from values directly, without a document.
  const struct {
    const char* what;
    std::optional<Record> record;
  } cases[] = {
      {"a record of the service", getRecord(beacon_test::testData("service-record.xml"))},
      {"integers with white space", decoded(withField(&Fields::frequency, " 60\n"))},
      {"a time stamp with leading zeros", decoded(withField(&Fields::timeStamp, "0120"))},
      {"a minus zero", decoded(withField(&Fields::statusCode, "-0"))},
      {"a frequency that does not read", decoded(withField(&Fields::frequency, "sixty"))},
      {"an empty status code", decoded(withField(&Fields::statusCode, ""))},
      {"a digit above 255, which never reads", decoded(withField(&Fields::frequency, "&#x663;"))},
      {"a version of Latin-1", decoded(withField(&Fields::version, "Versi&#243;n 1.0"))},
      {"a version above 255", decoded(withField(&Fields::version, "1.0 &#x1F600; &#0;"))},
      {"bytes of every kind", decoded(withField(&Fields::seedValue, "&#0;\x01&#255;\"\\\xc3"))},
      {"an empty value", decoded(withField(&Fields::outputValue, ""))},
      {"plain values at their ends",
       Record(U"", low, low, "", "", "", "", std::numeric_limits<std::int64_t>::max())},
      {"a version no code point", Record(std::u32string(1, char32_t{0xFFFFFFFF}), 60, 120,
                                         "AA", "BB", "CC", "DD", 0)},
  };
  const TestFolder folder;
  const PublicKey serviceKey = PublicKey::fromPem(beacon_test::testData("service-key.pem"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.record);
    const std::int64_t ts = c.record->timeStamp();
    // The index comes from the element's address, so c must stay a reference into the array; a
    // copy would give a meaningless difference. A file for each case, "0.archive" and so on, keeps
    // equal time stamps from meeting.
    const std::string file = folder.file(std::to_string(&c - cases) + ".archive");
    // The temporary Archive is gone at the end of this statement, so the record is read back from
    // the file by a new object, not by the one that wrote it.
    EXPECT_EQ(Archive(file).put(std::span(&*c.record, 1)).added, 1u);
    Archive archive(file, {.readOnly = true});
    const std::optional<ArchivedRecord> back = archive.get(ts);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed(back->record), printed(*c.record));
    // Only the sameness of the two verdicts is asked for, whatever flaw they name: these records
    // are mostly made up and need not pass.
    EXPECT_EQ(checkRecord(back->record, serviceKey), checkRecord(*c.record, serviceKey));
    // Compared on their own because printed() may end in the same error for both records, and
    // would then say nothing about these values.
    EXPECT_EQ(back->record.version(), c.record->version());
    EXPECT_EQ(back->record.seedValue(), c.record->seedValue());
    EXPECT_EQ(back->record.outputValue(), c.record->outputValue());
    // The same field texts: put again, it is known, not a conflict.
    const PutReport again = Archive(file).put(std::span(&back->record, 1));
    EXPECT_EQ(again.known, 1u);
    EXPECT_TRUE(again.conflicts.empty());
  }
}

// Unlike the table above, this asks for the verdict itself: Flaw::none after the round trip, from
// the same Archive object that took the record.
TEST(ArchivedRecord, TheServicesRecordStillChecksOut) {
  const TestFolder folder;
  const Record record = *getRecord(beacon_test::testData("service-record.xml"));
  Archive archive(folder.file("a"));
  archive.put(std::span(&record, 1));
  const auto back = archive.get(record.timeStamp());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->record == record);
  EXPECT_EQ(checkRecord(back->record, PublicKey::fromPem(beacon_test::testData("service-key.pem"))),
            Flaw::none);
}

}  // namespace
