/*
 * Feeds document texts to getRecord and checks the Record that comes back, or that none does.
 * Tables pair a document with its expected result, and Fields builds documents from default texts
 * with chosen ones replaced. Three outcomes are kept apart: a document without all eight fields
 * gives an empty optional, an unreadable integer throws ReadError only once its accessor is
 * called, and a failed allocation in pugixml throws std::bad_alloc from getRecord itself. The
 * later tests cover what the record may still depend on: the document's lifetime, its size and the
 * allocator.
 */
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "support/data.hpp"
#include "stand_in/documents.hpp"

namespace {

using beacon_test::Fields;
using Net::Beacon::getRecord;
using Net::Beacon::ReadError;
using Net::Beacon::Record;

// The record of a default `Fields` document.
const Record kDefault(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);

// The missing-field test walks this list twice, once to pick the field to drop and once to write
// the others. A name left out here would be absent from its documents altogether, and they would
// then give no record for the wrong reason.
const char* const kFieldNames[] = {"version",        "frequency",
                                   "timeStamp",      "seedValue",
                                   "previousOutputValue", "signatureValue",
                                   "outputValue",    "statusCode"};

// Inserts the markup as it is, without escaping, so a case can pass nested, duplicate or foreign
// elements.
std::string withFieldsAsChildren(const std::string& children) {
  return "<r>" + children + "</r>";
}

// Direct children of the root count, by exact name and in any order, and the first of duplicates
// is taken. With seedValue "first" put before the eight fields and version "last" after them, the
// record has seed "first" but version 1.0.
TEST(Decode, DocumentTable) {
  const Fields f;
  // Same values as kDefault. Some cases drop version by cutting from "<freq", which works only
  // while version comes first and frequency second.
  const std::string eight = Fields::element("version", "1.0") +
                            Fields::element("frequency", "60") +
                            Fields::element("timeStamp", "120") +
                            Fields::element("seedValue", "AA") +
                            Fields::element("previousOutputValue", "BB") +
                            Fields::element("signatureValue", "CC") +
                            Fields::element("outputValue", "DD") +
                            Fields::element("statusCode", "0");
  // An empty expected means no record. Broken markup alone is not enough for that: an unclosed
  // root still yields all eight fields, whereas a wrong end tag after version stops the reading
  // there, with seven fields not found.
  const struct {
    const char* name;
    std::string document;
    std::optional<Record> expected;
  } cases[] = {
      {"plain", f.document(), kDefault},
      {"any root name", f.document("whatever:Root"), kDefault},
      {"reverse order",
       withFieldsAsChildren(
           Fields::element("statusCode", "0") +
           Fields::element("outputValue", "DD") +
           Fields::element("signatureValue", "CC") +
           Fields::element("previousOutputValue", "BB") +
           Fields::element("seedValue", "AA") +
           Fields::element("timeStamp", "120") +
           Fields::element("frequency", "60") +
           Fields::element("version", "1.0")),
       kDefault},
      {"first duplicate wins",
       withFieldsAsChildren(Fields::element("seedValue", "first") + eight +
                            Fields::element("version", "last")),
       Record(U"1.0", 60, 120, "first", "BB", "CC", "DD", 0)},
      {"nested look-alike does not count",
       withFieldsAsChildren("<x><seedValue>deep</seedValue></x>" + eight),
       kDefault},
      {"only nested look-alike",
       "<r><x><version>1.0</version></x>" + eight.substr(eight.find("<freq")) +
           "</r>",
       std::nullopt},
      {"attributes, extra children and text between",
       "<r a='1' xmlns='urn:x'>text<extra><y/></extra>" +
           std::string("<version lang='en'>1.0</version> between ") +
           eight.substr(eight.find("<freq")) + "<more/>tail</r>",
       kDefault},
      {"prefixed names do not match",
       withFieldsAsChildren("<p:version xmlns:p='urn:p'>9</p:version>" + eight),
       kDefault},
      {"letter case counts",
       withFieldsAsChildren("<Version>9</Version>" +
                            eight.substr(eight.find("<freq"))),
       std::nullopt},
      {"XML declaration",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + f.document(), kDefault},
      {"empty input", "", std::nullopt},
      {"text without an element", "just text", std::nullopt},
      {"comment only", "<!-- <r/> -->", std::nullopt},
      {"empty root", "<r/>", std::nullopt},
      {"fields are not the root", Fields::element("version", "1.0"),
       std::nullopt},
      {"unclosed root still yields its children",
       "<r>" + eight, kDefault},
      {"unclosed last field still counts",
       "<r>" + eight.substr(0, eight.find("<statusCode>")) + "<statusCode>0",
       kDefault},
      {"mismatched end tag ends the document early",
       "<r>" + Fields::element("version", "1.0") + "</wrong>" +
           eight.substr(eight.find("<freq")) + "</r>",
       std::nullopt},
      {"second top-level element is ignored",
       Fields{}.document() + "<other/>", kDefault},
      {"garbage before the root", "junk " + f.document(), kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = getRecord(c.document);
    // Must be an ASSERT: it leaves the test if only one side has a value, so the dereference of
    // c.expected below cannot meet an empty optional.
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (record) {
      EXPECT_TRUE(*record == *c.expected);
    }
  }
}

// Drops each field in turn. The dropped one is still present one level down, inside <other>, so a
// search that went below the root's children would find it and fail the test.
TEST(Decode, AMissingFieldMakesTheRecordAbsent) {
  for (const char* missing : kFieldNames) {
    SCOPED_TRACE(missing);
    std::string document = "<r>";
    for (const char* name : kFieldNames) {
      // The std::string makes this a comparison of characters; two plain pointers would compare
      // addresses.
      if (std::string(name) != missing) document += Fields::element(name, "0");
    }
    document += "<other>" + Fields::element(missing, "0") + "</other></r>";
    EXPECT_FALSE(getRecord(document).has_value());
  }
}

// The same content goes into version, which keeps whole code points, and seedValue, which keeps
// the low eight bits of each. So &#321;, that is 0x141, reads as U+0141 in one and as 0x41, the
// letter A, in the other, and 0x1F600 leaves a zero byte.
TEST(Decode, TextsAreTakenCharacterForCharacter) {
  // Expected texts with a NUL inside are given an explicit length; without it "a\0b" would end
  // after the a.
  const struct {
    const char* name;
    std::string content;  // of both version and seedValue
    std::u32string version;
    std::string bytes;
  } cases[] = {
      {"hex digits stay characters", "0A", U"0A", "0A"},
      {"white space kept", "  a \n\t b  ", U"  a \n\t b  ", "  a \n\t b  "},
      {"white space only", " \n ", U" \n ", " \n "},
      {"empty", "", U"", ""},
      {"Latin-1 byte", "\xe9", U"\u00e9", "\xe9"},
      {"UTF-8 bytes are two characters", "\xc3\xa9", U"\u00c3\u00a9",
       "\xc3\xa9"},
      {"invalid UTF-8 passes through", "\xff\xfe\x80", U"\u00ff\u00fe\u0080",
       "\xff\xfe\x80"},
      {"predefined entities", "&lt;&gt;&amp;&apos;&quot;", U"<>&'\"",
       "<>&'\""},
      {"reference above 255", "&#321;", U"\u0141", "A"},
      {"hex reference above 65535", "&#x1F600;", U"\U0001F600",
       std::string(1, '\0')},
      {"reference to 0 keeps the rest", "a&#0;b", std::u32string(U"a\0b", 3),
       std::string("a\0b", 3)},
      {"largest code point", "&#x10FFFF;", U"\U0010FFFF", "\xff"},
      {"surrogate code point", "&#xD800;", std::u32string(1, char32_t{0xD800}),
       std::string(1, '\0')},
      {"reference with leading zeros", "&#00065;", U"A", "A"},
      {"beyond U+10FFFF stays as written", "&#x110000;", U"&#x110000;",
       "&#x110000;"},
      {"huge reference stays as written", "&#99999999999999999999;",
       U"&#99999999999999999999;", "&#99999999999999999999;"},
      {"unterminated reference", "&#65", U"&#65", "&#65"},
      {"empty references", "&#;&#x;&;", U"&#;&#x;&;", "&#;&#x;&;"},
      {"capital X is not hex", "&#X41;", U"&#X41;", "&#X41;"},
      {"negative-looking reference", "&#-65;", U"&#-65;", "&#-65;"},
      {"unknown entity", "&lol;&ltx;", U"&lol;&ltx;", "&lol;&ltx;"},
      {"bare ampersand", "a & b", U"a & b", "a & b"},
      {"CDATA is literal", "x<![CDATA[&amp;<y>]]>z", U"x&amp;<y>z",
       "x&amp;<y>z"},
      {"comments split, not break, the text", "1<!-- c -->2", U"12", "12"},
      {"nested element text is not the element's", "a<b>c</b>d", U"ad",
       "ad"},
      {"CR LF is a line feed", "a\r\nb", U"a\nb", "a\nb"},
      // White space only pieces beside other markup are part of the text.
      {"white space before a comment", " <!--c-->5", U" 5", " 5"},
      {"white space around CDATA", " <![CDATA[x]]> ", U" x ", " x "},
      {"white space after a nested element", "a<b/> ", U"a ", "a "},
      {"white space beside a processing instruction", "5<?pi x?> ", U"5 ",
       "5 "},
      {"reference to CR is kept", "a&#13;b", U"a\rb", "a\rb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.version = c.content;
    fields.seedValue = c.content;
    const auto record = getRecord(fields.document());
    // No content in the table may cost the record a field: an empty element still counts as
    // present.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version(), c.version);
    EXPECT_EQ(record->seedValue(), c.bytes);
  }
}

// White space around the digits is accepted, and references and CDATA are resolved before the
// conversion: &#49;&#x32; becomes the characters 1 and 2, hence 12. The last case is one above
// INT64_MAX and is refused, while the same digits with a minus sign are INT64_MIN and fit.
TEST(Decode, IntegersAreConvertedAtFirstUse) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"plain", "60", 60},
      {"negative", "-60", -60},
      {"indented", "\n    1766246400\n  ", 1766246400},
      {"by reference", "&#49;&#x32;", 12},
      {"in CDATA", "<![CDATA[7]]>", 7},
      {"smallest", "-9223372036854775808", INT64_MIN},
      {"a word", "sixty", std::nullopt},
      {"empty", "", std::nullopt},
      {"digits then letters", "12abc", std::nullopt},
      {"out of range", "9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.frequency = fields.timeStamp = fields.statusCode = c.text;
    const auto record = getRecord(fields.document());
    ASSERT_TRUE(record.has_value());  // an unreadable integer never hides it
    if (c.value) {
      EXPECT_EQ(record->frequency(), *c.value);
      EXPECT_EQ(record->timeStamp(), *c.value);
      EXPECT_EQ(record->statusCode(), *c.value);
    } else {
      EXPECT_THROW((void)record->frequency(), ReadError);
      EXPECT_THROW((void)record->timeStamp(), ReadError);
      EXPECT_THROW((void)record->statusCode(), ReadError);
    }
  }
}

// The message shows the text after references are replaced, with the characters above 127 as a
// backslash and their decimal code: 0x663 is 1635, so 1&#x663; is quoted as 1\1635.
TEST(Decode, AnUnreadableIntegerQuotesItsText) {
  const struct {
    const char* name;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"a word", "sixty", "\"sixty\""},
      {"a character above 255", "1&#x663;", "\"1\\1635\""},
      {"a byte above 127", "\xb9", "\"\\185\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.statusCode = c.text;
    const auto record = getRecord(fields.document());
    ASSERT_TRUE(record.has_value());
    // Read twice, because the first failure must not leave a state in which the second call
    // returns a number or words its error differently.
    for (int use = 0; use < 2; ++use) {
      try {
        (void)record->statusCode();
        // Reached only if nothing was thrown; without it, a call that returned would pass
        // unnoticed.
        ADD_FAILURE() << "statusCode read";
      } catch (const ReadError& e) {
        EXPECT_EQ(std::string(e.what()), "statusCode: no reading: " + c.quoted +
                                             " does not parse as a 64-bit "
                                             "integer");
      }
    }
  }
}

TEST(Decode, SampleDocument) {
  const auto record = getRecord(beacon_test::testData("record.xml"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->version(), U"Version 1.0");
  EXPECT_EQ(record->frequency(), 60);
  EXPECT_EQ(record->timeStamp(), 1766246400);
  // The two long texts are checked by their number of characters, which would show one that was
  // cut short.
  EXPECT_EQ(record->seedValue().size(), 128u);
  EXPECT_EQ(record->signatureValue().size(), 512u);
  EXPECT_EQ(record->statusCode(), 0);
}

TEST(Decode, ResultOutlivesTheDocument) {
  std::optional<Record> record;
  {
    std::string document = Fields{}.document();
    record = getRecord(document);
    // Overwrites the characters, and the end of the block then frees them. A record still pointing
    // into document would differ from kDefault or read freed memory.
    document.assign(document.size(), 'x');
  }
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(*record == kDefault);
}

// Small documents are read from a copy on the stack, large ones from the
// heap; either way a text that runs to the very end keeps its last byte.
TEST(Decode, EveryDocumentSizeReadsTheSame) {
  const std::string tail = "<statusCode>7";  // unclosed: ends the input
  for (const bool closed : {true, false}) {
    const std::string fields = Fields{}.document();
    // In the unclosed variant the 7 is the last byte of the input, so losing one byte at the end
    // would leave statusCode empty.
    const std::string body =
        closed ? fields
               : fields.substr(0, fields.find("<statusCode>")) + tail;
    // Coarse steps of 97 lead from 1 to 3978, then each size up to 9000 is tried, so a change of
    // buffer within that range is crossed one byte at a time.
    for (std::size_t size = 1; size <= 9000; size += size < 3900 ? 97 : 1) {
      // Seven is the length of "<!--" and "-->" together. A smaller size would make the unsigned
      // pad length below wrap round to a huge number. The pad character is the one after '-', so
      // the pad cannot form a "--" inside the comment.
      if (size < body.size() + 7) continue;
      // The padding is a comment before the root: "<!--" pad "-->".
      const std::string document =
          "<!--" + std::string(size - body.size() - 7, '-' + 1) + "-->" + body;
      ASSERT_EQ(document.size(), size);
      SCOPED_TRACE(size);
      const auto record = getRecord(document);
      ASSERT_TRUE(record.has_value());
      EXPECT_EQ(record->statusCode(), closed ? 0 : 7);
      EXPECT_EQ(record->outputValue(), "DD");
    }
  }
}

// pugixml's allocations fail while one lives.
class FailingXmlMemory {
 public:
  // Saves both functions before replacing the first, for the destructor to put back. Deallocation
  // stays as it was, so blocks obtained earlier are still freed by the function that matches them.
  // The setting holds for the whole process.
  FailingXmlMemory()
      : allocate_(pugi::get_memory_allocation_function()),
        deallocate_(pugi::get_memory_deallocation_function()) {
    pugi::set_memory_management_functions([](std::size_t) -> void* { return nullptr; },
                                          deallocate_);
  }
  ~FailingXmlMemory() { pugi::set_memory_management_functions(allocate_, deallocate_); }

 private:
  pugi::allocation_function allocate_;
  pugi::deallocation_function deallocate_;
};

// Out of memory is no verdict on the document: it is thrown, not an absent
// record.
TEST(Decode, RunningOutOfMemoryInTheXmlReaderThrows) {
  Fields f;
  f.signatureValue = std::string(8192, 'C');  // past the stack copy
  // substr(3) drops the default "<r>" so that a root with an attribute can take its place. The
  // attribute on version and the second version are both outside the shapes read without pugixml,
  // so the document does reach the failing allocator.
  const std::string small = "<r a=''><version a='1'>1</version>" + Fields{}.document("r").substr(3);
  const std::string large = "<r a=''><version a='1'>1</version>" + f.document("r").substr(3);
  // Shows that the document decodes while memory is there, so the throws below come from the
  // allocator and not from the markup.
  ASSERT_TRUE(getRecord(large).has_value());
  {
    const FailingXmlMemory failing;
    EXPECT_THROW((void)getRecord(large), std::bad_alloc);
    EXPECT_THROW((void)getRecord(small + std::string(5000, ' ')), std::bad_alloc);
  }
  // The destructor has put the allocator back by now, and the failed calls must not spoil later
  // ones.
  EXPECT_TRUE(getRecord(large).has_value());
}

}  // namespace
