/*
 * Compares the output of toJson with JSON written out here or put together from parts. Records
 * come either from the constructor or, where undecodable integers or real data matter, from an XML
 * document through getRecord. To test one field at a time, versionJson and bytesJson build a
 * record whose other fields are empty or zero and cut out the JSON of the one under test. Lengths,
 * positions and mixtures of fields are swept because toJson handles plain text in blocks and takes
 * another path once an escape is needed. The remaining tests fix which exception a record that has
 * no JSON form throws, and which field it blames.
 */
#include <cstdint>
#include <iterator>  // std::size
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "support/data.hpp"

namespace {

using Net::Beacon::Bytes;
using Net::Beacon::ReadError;
using Net::Beacon::Record;
using Net::Beacon::Text;
using Net::Beacon::toJson;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The pieces join with nothing between them, as the form has no blanks, and the members stand in
// the order of the constructor's arguments.
const std::string kExampleJson =
    R"({"version":"1.0","frequency":60,"timeStamp":120,"seedValue":"AA",)"
    R"("previousOutputValue":"BB","signatureValue":"CC","outputValue":"DD",)"
    R"("statusCode":0})";

// What the JSON form makes of one version, or of one byte field's content,
// quotes included.
std::string between(const std::string& s, const std::string& from,
                    const std::string& to) {
  // Both markers must occur in s. The cut runs from the end of the first from to the start of the
  // last to.
  const auto begin = s.find(from) + from.size();
  return s.substr(begin, s.rfind(to) - begin);
}
std::string versionJson(const Text& version) {
  return between(toJson(Record(version, 0, 0, "", "", "", "", 0)),
                 "\"version\":", ",\"frequency\":");
}
// previousOutputValue has a byte field on either side, so output that spilled over into a
// neighbour would break the markers.
std::string bytesJson(const Bytes& bytes) {
  return between(toJson(Record(U"", 0, 0, "", bytes, "", "", 0)),
                 "\"previousOutputValue\":", ",\"signatureValue\":");
}

TEST(JsonForm, ExampleRecord) {
  EXPECT_EQ(toJson(Record(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0)),
            kExampleJson);
  // Empty fields are written as "" and zeros as 0; no member is left out.
  EXPECT_EQ(toJson(Record(U"", 0, 0, "", "", "", "", 0)),
            R"({"version":"","frequency":0,"timeStamp":0,"seedValue":"",)"
            R"("previousOutputValue":"","signatureValue":"","outputValue":"",)"
            R"("statusCode":0})");
}

TEST(JsonForm, IntegersAreExactOverTheWholeRange) {
  // The lowest frequency has no positive counterpart in 64 bits, so its digits cannot be had by
  // simply negating it.
  EXPECT_EQ(toJson(Record(U"", kMin, kMax, "", "", "", "", -1)),
            R"({"version":"","frequency":-9223372036854775808,)"
            R"("timeStamp":9223372036854775807,"seedValue":"",)"
            R"("previousOutputValue":"","signatureValue":"","outputValue":"",)"
            R"("statusCode":-1})");
}

TEST(JsonForm, EscapeTable) {
  // One expected string serves both kinds of field: a byte from 128 to 255 is written as the code
  // point of that number, in UTF-8. Byte 0xE9 thus gives C3 A9. Its literal is split before the 5,
  // which would otherwise be read as part of the hexadecimal escape.
  const struct {
    const char* name;
    Text version;
    Bytes bytes;  // the same characters as bytes, where they are bytes
    std::string json;
  } cases[] = {
      {"quote and backslash", U"a\"b\\", "a\"b\\", R"("a\"b\\")"},
      {"slash, apostrophe and blank", U"/it's ", "/it's ", R"("/it's ")"},
      {"short escapes", U"\b\t\n\f\r", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"NUL", Text(1, U'\0'), Bytes(1, '\0'), R"("\u0000")"},
      {"vertical tab", U"\v", "\v", R"("\u000b")"},
      {"escape", U"\x1b[0m", "\x1b[0m", R"("\u001b[0m")"},
      {"unit separator", U"\x1f", "\x1f", R"("\u001f")"},
      {"DEL", U"\x7f", "\x7f", R"("\u007f")"},
      {"blank and tilde", U" ~", " ~", R"(" ~")"},
      {"128", U"\u0080", "\x80", "\"\xc2\x80\""},
      {"233 before a digit", U"\u00e9" U"5", "\xe9" "5", "\"\xc3\xa9" "5\""},
      {"255", U"\u00ff", "\xff", "\"\xc3\xbf\""},
      {"a plain run between escapes", U"\nabc\u00ff\"", "\nabc\xff\"",
       "\"\\nabc\xc3\xbf\\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionJson(c.version), c.json);
    EXPECT_EQ(bytesJson(c.bytes), c.json);
  }
}

TEST(JsonForm, EveryControlCharacter) {
  const char* const shortEscapes[32] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "\\b",   "\\t",   "\\n",   nullptr, "\\f",   "\\r"};
  const char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 32; ++c) {
    SCOPED_TRACE(c);
    const std::string escape =
        shortEscapes[c] ? shortEscapes[c]
                        : std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
    EXPECT_EQ(versionJson(Text(1, static_cast<char32_t>(c))), '"' + escape + '"');
    EXPECT_EQ(bytesJson(Bytes(1, static_cast<char>(c))), '"' + escape + '"');
  }
}

TEST(JsonForm, VersionCodePointsAreUtf8) {
  // The codes lie at the edges where UTF-8 grows by a byte (0x7FF and 0x800, 0xFFFF and 0x10000),
  // on both sides of the surrogates, and at the last code point, 0x10FFFF.
  const struct {
    char32_t code;
    std::string utf8;
  } cases[] = {
      {0x7E, "~"},
      {0x100, "\xc4\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xE000, "\xee\x80\x80"},
      {0x2028, "\xe2\x80\xa8"},  // line separator: JSON takes it as it is
      {0xFEFF, "\xef\xbb\xbf"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    // A char32_t cannot be streamed as a character, so the code is shown as a number.
    SCOPED_TRACE(static_cast<unsigned long>(c.code));
    EXPECT_EQ(versionJson(Text(1, c.code)), '"' + c.utf8 + '"');
    // The quote forces the escaping path, where the bytes must be counted right: for U+0100 the
    // content takes 1 + 2 + 2 = 5.
    EXPECT_EQ(versionJson(U"a" + Text(1, c.code) + U"\""),
              "\"a" + c.utf8 + "\\\"\"");
  }
}

TEST(JsonForm, LongFieldsWriteEveryByteAsAlone) {
  // Plain runs are found several bytes at a time, once to measure and once
  // to write; every byte at every offset within such a step comes out as it
  // does alone. Runs of upper-case hexadecimal ('F') take a quicker test
  // than others ('x').
  for (const char filler : {'x', 'F'}) {
    for (int b = 0; b < 256; ++b) {
      const std::string alone = bytesJson(Bytes(1, static_cast<char>(b)));
      // Drops the surrounding quotes, leaving just what the byte turns into: two characters for a
      // line feed, six for NUL.
      const std::string written = alone.substr(1, alone.size() - 2);
      constexpr std::size_t kLength = 150;  // two steps of 64 and a tail
      // 64 + 64 + 22 = 150, so the byte visits each position of both full steps and of the shorter
      // tail.
      for (std::size_t at = 0; at < kLength; ++at) {
        Bytes bytes(kLength, filler);
        bytes[at] = static_cast<char>(b);
        ASSERT_EQ(bytesJson(bytes), '"' + std::string(at, filler) + written +
                                        std::string(kLength - 1 - at, filler) + '"')
            << "byte " << b << " at " << at << " among " << filler;
      }
    }
  }
  // Here each byte becomes two, so the output is twice as long as the input: 200000 bytes between
  // the quotes.
  const Bytes high(100000, '\xab');
  std::string written;
  for (std::size_t i = 0; i < high.size(); ++i) written += "\xc2\xab";
  EXPECT_EQ(bytesJson(high), '"' + written + '"');
}

TEST(JsonForm, AnyByteFieldMayNeedEscapes) {
  // The byte fields are first copied as if they needed no escape; from the
  // first that does, the rest are measured and written again. Whichever
  // field that is, and wherever its escape, every field comes out whole.
  const struct {
    Bytes bytes;
    std::string json;
  } contents[] = {
      {Bytes(100, 'F'), std::string(100, 'F')},
      {"", ""},
      {"\n" + Bytes(100, 'F'), "\\n" + std::string(100, 'F')},
      {Bytes(100, 'F') + "\xff", std::string(100, 'F') + "\xc3\xbf"},
      {Bytes(70, 'x') + "\"" + Bytes(70, 'x'),
       std::string(70, 'x') + "\\\"" + std::string(70, 'x')},
  };
  constexpr std::size_t kCount = std::size(contents);
  // Five contents in four fields make 625 records. The indexes printed on failure are one digit
  // each, in the order of the fields.
  for (std::size_t a = 0; a < kCount; ++a) {
    for (std::size_t b = 0; b < kCount; ++b) {
      for (std::size_t c = 0; c < kCount; ++c) {
        for (std::size_t d = 0; d < kCount; ++d) {
          const Record r(U"v", 1, 2, contents[a].bytes, contents[b].bytes,
                         contents[c].bytes, contents[d].bytes, 3);
          ASSERT_EQ(toJson(r),
                    R"({"version":"v","frequency":1,"timeStamp":2,"seedValue":")" +
                        contents[a].json + R"(","previousOutputValue":")" +
                        contents[b].json + R"(","signatureValue":")" +
                        contents[c].json + R"(","outputValue":")" +
                        contents[d].json + R"(","statusCode":3})")
              << a << b << c << d;
        }
      }
    }
  }
}

TEST(JsonForm, VersionsOfEveryLength) {
  // The plain version is narrowed four characters at a time.
  for (std::size_t n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(versionJson(Text(n, U'v')), '"' + std::string(n, 'v') + '"');
    EXPECT_EQ(versionJson(Text(n, U'v') + U"\n"),
              '"' + std::string(n, 'v') + "\\n\"");
  }
}

TEST(JsonForm, CodePointsWithoutUtf8AreRefused) {
  // The first and the last surrogate, the first number past the last code point, and the largest a
  // char32_t holds. One follows plain text, so a bad code is also found further on.
  const struct {
    Text version;
    const char* message;
  } cases[] = {
      {Text(1, char32_t{0xD800}), "version: U+D800 is not"},
      {U"ok" + Text(1, char32_t{0xDFFF}), "version: U+DFFF is not"},
      {Text(1, char32_t{0x110000}), "version: U+110000 is not"},
      {Text(1, char32_t{0xFFFFFFFF}), "version: U+FFFFFFFF is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)toJson(Record(c.version, 0, 0, "", "", "", "", 0));
      ADD_FAILURE() << "no range_error";
    } catch (const std::range_error& e) {
      // Searching backwards from position 0 can match only there, so this asks whether the message
      // starts with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  // The decoder makes a surrogate of a reference to one; the version is the
  // first field, so its error comes before an integer's.
  beacon_test::Fields fields;
  // As a UTF-16 pair these two would mean U+1F600, but they stay two separate code points and are
  // refused.
  fields.version = "&#xD83D;&#xDE00;";
  fields.frequency = "sixty";
  const Record decoded = *Net::Beacon::getRecord(fields.document());
  EXPECT_THROW((void)toJson(decoded), std::range_error);
}

TEST(JsonForm, UnreadableIntegerThrowsItsReadError) {
  beacon_test::Fields timeStamp;
  // Both integers are unreadable, and the error must name the one that is written first.
  timeStamp.timeStamp = "soon";
  timeStamp.statusCode = "bad-status";
  beacon_test::Fields statusCode;
  // Twenty digits, where the largest 64-bit value, 9223372036854775807, has nineteen.
  statusCode.statusCode = "99999999999999999999";
  const struct {
    const char* name;
    beacon_test::Fields fields;
    const char* field;
  } cases[] = {
      {"timeStamp and statusCode fail", timeStamp, "timeStamp"},
      {"statusCode out of range", statusCode, "statusCode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Decoding succeeds although an integer is unreadable: the error waits until toJson needs the
    // value.
    const Record r = *Net::Beacon::getRecord(c.fields.document());
    for (int use = 0; use < 2; ++use) {  // and again once the outcome is kept
      try {
        (void)toJson(r);
        ADD_FAILURE() << "no ReadError";
      } catch (const ReadError& e) {
        EXPECT_EQ(e.field(), c.field);
      }
    }
  }
}

TEST(JsonForm, DecodedServiceRecord) {
  const Record r = *Net::Beacon::getRecord(beacon_test::testData("service-record.xml"));
  // The fields are joined without escaping, and the version is narrowed character by character, so
  // this holds only while the service's record is plain ASCII with nothing to escape.
  EXPECT_EQ(toJson(r),
            R"({"version":")" + std::string(r.version().begin(), r.version().end()) +
                R"(","frequency":)" + std::to_string(r.frequency()) +
                R"(,"timeStamp":)" + std::to_string(r.timeStamp()) +
                R"(,"seedValue":")" + r.seedValue() +
                R"(","previousOutputValue":")" + r.previousOutputValue() +
                R"(","signatureValue":")" + r.signatureValue() +
                R"(","outputValue":")" + r.outputValue() +
                R"(","statusCode":)" + std::to_string(r.statusCode()) + "}");
}

}  // namespace
