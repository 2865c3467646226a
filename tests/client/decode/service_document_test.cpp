/*
 * Checks readServiceDocument, which reads documents of a few plain shapes without pugixml, against
 * pugixml's own reading. Each document in the two tables faces two questions: is its shape
 * accepted, and does decode give the same result with Reading::serviceShapeFirst as with
 * Reading::xmlOnly. Both are needed, since agreement alone would also hold if each document were
 * turned down and went to pugixml. The last test looks straight at the found elements, before
 * references are replaced.
 */
#include "client/decode/service_document.hpp"

#include <string>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "client/decode/decode.hpp"
#include "support/data.hpp"
#include "stand_in/documents.hpp"
#include "support/same_reading.hpp"

namespace {

using beacon_test::edited;
using beacon_test::Fields;
using Net::Beacon::detail::decode;
using Net::Beacon::detail::ByField;
using Net::Beacon::detail::Field;
using Net::Beacon::detail::FoundElement;
using Net::Beacon::detail::Reading;

// Returns only the verdict. The found elements are dropped here, so their texts, which point into
// document, are not used after the call.
bool readsAsServiceShape(const std::string& document) {
  ByField<FoundElement> found;
  return Net::Beacon::detail::readServiceDocument(document, found);
}

std::string sampleDocument() { return beacon_test::testData("record.xml"); }


// Documents read without pugixml must give what pugixml's reading gives, and
// documents of any other shape must go to pugixml.
TEST(ServiceDocument, ReadsOnlyItsShapesAndAgreesWithTheXmlReading) {
  const std::string compact = Fields{}.document();
  // Texts that are unusual but still within the shape. The status code is no readable integer, yet
  // the document is accepted, and both readings then have to fail alike. The reference &#0; is
  // accepted too, unlike a raw NUL byte in the table below.
  Fields odd;
  odd.version = "caf\xc3\xa9 > 1";
  odd.seedValue = "&amp;&#x41;&bogus;&#0;";
  odd.previousOutputValue = "";
  odd.signatureValue = " \n\t ";
  odd.statusCode = "&#x663;";
  odd.timeStamp = " 120 ";
  const std::string sample = sampleDocument();
  const std::string declaration = "<?xml version=\"1.0\"?>";
  const std::string service = beacon_test::testData("service-record.xml");
  // Puts other root tags round the children of compact: 8 is the length of "<record>", and 17 is
  // that plus the 9 of "</record>".
  const auto rooted = [&compact](const std::string& startTag,
                                 const std::string& endTag = "</record>") {
    return startTag + compact.substr(8, compact.size() - 17) + endTag;
  };
  // A false serviceShape means that the document is left to pugixml, not that it is invalid:
  // "A<!--c-->A" in a field is turned down here but still reads as AA. Literals with a NUL inside
  // carry their length, such as 9 for the declaration, or they would end at the NUL.
  const struct {
    const char* name;
    std::string document;
    bool serviceShape;  // read without pugixml
  } cases[] = {
      {"compact", compact, true},
      {"the service's layout", sample, true},
      {"the service's own document", service, true},
      {"the service's own document on one line", beacon_test::onOneLine(service), true},
      {"a prefixed root with its namespace",
       rooted("<b:record xmlns:b=\"urn:x\">", "</b:record>"), true},
      {"'>' and '/' inside an attribute value",
       rooted("<record a=\"x>/y\" b='/>'>"), true},
      {"white space around '='", rooted("<record a \n= \t'1'  >"), true},
      {"a duplicate attribute", rooted("<record a='1' a='2'>"), true},
      {"'&' and the other quote in a value", rooted("<record a=\"&amp;'\">"),
       true},
      {"any pseudo-attributes in the declaration",
       "<?xml version='1.0' encoding='ISO-8859-1' standalone='no' x='?'?>" +
           compact,
       true},
      {"references, empty, blank and non-ASCII texts", odd.document(), true},
      {"any order",
       "<r>" + compact.substr(compact.find("<timeStamp>"),
                              compact.find("</record>") -
                                  compact.find("<timeStamp>")) +
           compact.substr(8, compact.find("<timeStamp>") - 8) + "</r>",
       true},
      {"CR in white space", edited(sample, "\n", "\r\n"), true},
      {"declaration with \"?>\" quoted",
       "<?xml version=\"?>\"?>" + compact, false},
      {"CR in a text", edited(compact, "AA", "A\r\nA\rA"), false},
      {"NUL in a text", edited(compact, "AA", std::string("A\0A", 3)), false},
      {"NUL in the declaration",
       std::string("<?xml \0?>", 9) + compact, false},
      {"unclosed declaration", "<?xml version='1.0'" + compact, false},
      {"declaration after white space", " " + declaration + compact, false},
      {"upper-case declaration", edited(declaration, "xml", "XML") + compact,
       false},
      {"byte order mark", "\xef\xbb\xbf" + compact, false},
      {"processing instruction", "<?pi x?>" + compact, false},
      {"document type", "<!DOCTYPE record>" + compact, false},
      {"comment before the root", "<!-- c -->" + compact, false},
      {"an unterminated attribute value", rooted("<record a='1>"), false},
      {"'<' in an attribute value", rooted("<record a='<'>"), false},
      {"an attribute without a value", rooted("<record a>"), false},
      {"an attribute without quotes", rooted("<record a=1>"), false},
      {"attributes without white space between", rooted("<record a='1'b='2'>"),
       false},
      {"a NUL in an attribute value",
       rooted(std::string("<record a='\0'>", 14)), false},
      {"an empty root", "<record a='1'/>", false},
      {"an attribute on a field element",
       edited(compact, "<version>", "<version a='1'>"), false},
      {"root with a non-ASCII name",
       "<r\xc3\xa9>" + compact.substr(8, compact.size() - 17) + "</r\xc3\xa9>",
       false},
      {"white space in a start tag", edited(compact, "<version>", "<version >"),
       false},
      {"white space in an end tag",
       edited(compact, "</version>", "</version >"), false},
      {"self-closing field", edited(compact, "<version>1.0</version>",
                                    "<version/>"),
       false},
      {"comment in a field", edited(compact, "AA", "A<!--c-->A"), false},
      {"CDATA in a field", edited(compact, "AA", "<![CDATA[A<A]]>"), false},
      {"declaration in a field",
       edited(compact, "AA", "A<?xml version='1.0'?> "), false},
      {"element in a field", edited(compact, "AA", "A<b>B</b>"), false},
      {"comment between fields",
       edited(compact, "<frequency>", "<!--c--><frequency>"), false},
      {"text between fields", edited(compact, "<frequency>", "x<frequency>"),
       false},
      {"unknown element", edited(compact, "<frequency>", "<other/><frequency>"),
       false},
      {"duplicate field",
       edited(compact, "<frequency>", "<version>2</version><frequency>"),
       false},
      {"missing field", edited(compact, "<statusCode>0</statusCode>", ""),
       false},
      {"mismatched end tag", edited(compact, "</seedValue>", "</seedvalue>"),
       false},
      {"mismatched root end tag", edited(compact, "</record>", "</r>"), false},
      {"unclosed root", edited(compact, "</record>", ""), false},
      {"unclosed last field",
       compact.substr(0, compact.find("</statusCode>")), false},
      {"text after the root", compact + "tail", false},
      {"element after the root", compact + "<other/>", false},
      {"empty input", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so that one wrong case does not keep the rest of the table from
    // running.
    EXPECT_EQ(readsAsServiceShape(c.document), c.serviceShape);
    // Matters for refused shapes as well. With text after the root, the fault comes after all
    // eight fields, and whatever was found by then must not colour the result from pugixml.
    EXPECT_TRUE(beacon_test::sameReading(
        decode(c.document, Reading::serviceShapeFirst),
        decode(c.document, Reading::xmlOnly)));
  }
}

// A text is looked at in one step when very short, byte by byte when
// short, a block at a time when long: each byte that matters, at each
// place, either side of those sizes.
TEST(ServiceDocument, TextsOfEveryLengthAgreeWithTheXmlReading) {
  // A raw CR or NUL sends the document to pugixml, which for one turns CR LF into a line feed. The
  // other marks can stay in the raw text, a reference included, as it is replaced later.
  const struct {
    const char* name;
    std::string bytes;
    bool serviceShape;
  } marks[] = {{"CR", "\r", false},
               {"NUL", std::string(1, '\0'), false},
               {"a reference", "&amp;", true},
               {"a space", " ", true},
               {"a byte above ASCII", "\xc3\xa9", true}};
  // The lengths crowd round 16, 32 and 128. The mark is inserted and replaces nothing, so the text
  // ends up longer than length: 15 with a CR makes 16 bytes, and 127 makes 128.
  for (const std::size_t length :
       {1u, 10u, 14u, 15u, 16u, 30u, 31u, 32u, 33u, 127u, 128u, 129u, 300u}) {
    for (const auto& mark : marks) {
      // Start, middle and end. For length 1 the middle is 1 / 2 = 0, so the start is tried twice;
      // a mark at length comes last, right before the end tag.
      for (const std::size_t at : {std::size_t{0}, length / 2, length}) {
        std::string text(length, 'A');
        text.insert(at, mark.bytes);
        Fields fields;
        // The other fields keep their default texts, so a difference points to this one.
        fields.seedValue = text;
        const std::string document = fields.document();
        SCOPED_TRACE(std::string(mark.name) + " at " + std::to_string(at) +
                     " of " + std::to_string(length));
        EXPECT_EQ(readsAsServiceShape(document), mark.serviceShape);
        EXPECT_TRUE(beacon_test::sameReading(
            decode(document, Reading::serviceShapeFirst),
            decode(document, Reading::xmlOnly)));
      }
    }
  }
}

// Raw means that references are still as written: v&amp;1 stays seven characters long, and
// hasReference records that there is something to replace.
TEST(ServiceDocument, GivesTheRawTextsInFieldOrder) {
  Fields fields;
  fields.version = "v&amp;1";
  fields.seedValue = "";
  const std::string document = fields.document();  // the texts point into it
  ByField<FoundElement> found;
  // Has to stop the test on a refusal, since the checks below rely on found being filled.
  ASSERT_TRUE(Net::Beacon::detail::readServiceDocument(document, found));
  EXPECT_EQ(found[Field::version].text, "v&amp;1");
  EXPECT_TRUE(found[Field::version].hasReference);
  // An empty element is a field that was found with an empty text, not a missing one.
  EXPECT_EQ(found[Field::seedValue].text, "");
  EXPECT_EQ(found[Field::statusCode].text, "0");
  EXPECT_FALSE(found[Field::statusCode].hasReference);
  EXPECT_TRUE(found[Field::statusCode].whole);
}

}  // namespace
