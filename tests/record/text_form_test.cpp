/*
 * Pins down the one-line text form of a record: labels, escapes as in a Haskell string literal,
 * parentheses by precedence, lists, and the place where a failing field ends the output. Many
 * tests put one awkward value in an otherwise empty record, render it with show and compare either
 * the entire text or the piece that between() cuts out with an escape spelled out here. Others
 * repeat the same content at many lengths and offsets, because the text is produced through a
 * fixed buffer and scans of several characters at once, and neither may be visible in the result.
 */
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"

namespace {

using Net::Beacon::Bytes;
using Net::Beacon::ReadError;
using Net::Beacon::Record;
using Net::Beacon::show;
using Net::Beacon::showList;
using Net::Beacon::showsPrec;
using Net::Beacon::Text;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

const Record kExample(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
const std::string kExampleText =
    "Record {version = \"1.0\", frequency = 60, timeStamp = 120, "
    "seedValue = \"AA\", previousOutputValue = \"BB\", signatureValue = "
    "\"CC\", outputValue = \"DD\", statusCode = 0}";

// The text form is ASCII; comparing it as std::string gives readable failures.
std::string ascii(const Text& text) {
  std::string out;
  for (char32_t c : text) {
    // A plain cast would hide mistakes: U+0141 would narrow to 0x41 and pass for 'A'. A '?' makes
    // the comparison fail unless one is expected there.
    out.push_back(c < 128 ? static_cast<char>(c) : '?');
  }
  return out;
}

Text text(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// What the text form makes of one version, or of one byte field's content.
std::string between(const std::string& s, const std::string& from,
                    const std::string& to) {
  // Both markers must occur in s; the search for to starts after from, so an earlier match does
  // not count.
  const auto begin = s.find(from) + from.size();
  return s.substr(begin, s.find(to, begin) - begin);
}
std::string shownVersion(const Text& version) {
  const Record r(version, 0, 0, "", "", "", "", 0);
  return between(ascii(show(r)), "version = ", ", frequency = ");
}
std::string shownBytes(const Bytes& bytes) {
  const Record r(U"", 0, 0, bytes, "", "", "", 0);
  return between(ascii(show(r)), "seedValue = ", ", previousOutputValue = ");
}

TEST(TextForm, ExampleRecord) {
  EXPECT_EQ(ascii(show(kExample)), kExampleText);
  std::ostringstream out;
  out << kExample;
  EXPECT_EQ(out.str(), kExampleText);
}

TEST(TextForm, PrecedenceDecidesParenthesesOnly) {
  // The limit lies between 10 and 11, and the extremes show that it is a plain signed comparison.
  // The text that follows lands after the closing parenthesis.
  const struct {
    std::int64_t precedence;
    bool parentheses;
  } cases[] = {{10, false}, {11, true}, {0, false},
               {-1, false}, {kMax, true}, {kMin, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.precedence);
    const std::string expected =
        c.parentheses ? "(" + kExampleText + ")xyz" : kExampleText + "xyz";
    EXPECT_EQ(ascii(showsPrec(c.precedence, kExample, U"xyz")), expected);
  }
}

TEST(TextForm, IntegersAreDecimalWithoutParentheses) {
  const Record r(U"", kMin, kMax, "", "", "", "", -1);
  // At precedence 11 the record gets parentheses, yet a negative field does not: the text ends in
  // "-1})", where the parenthesis belongs to the record.
  const std::string shown = ascii(showsPrec(11, r, U""));
  EXPECT_NE(shown.find("frequency = -9223372036854775808, "), std::string::npos);
  EXPECT_NE(shown.find("timeStamp = 9223372036854775807, "), std::string::npos);
  EXPECT_NE(shown.find("statusCode = -1})"), std::string::npos);
}

TEST(TextForm, FollowingTextIsAttachedUnchanged) {
  const Text following = U"1\u00e9\n\U0001F600";
  EXPECT_EQ(showsPrec(0, kExample, following), text(kExampleText) + following);
  EXPECT_EQ(showList({}, following), U"[]" + following);
}

TEST(TextForm, EmptyAndLongFieldsAreWrittenInFull) {
  EXPECT_EQ(shownVersion(U""), "\"\"");
  EXPECT_EQ(shownBytes(""), "\"\"");
  const std::string hex(100000, 'F');
  EXPECT_EQ(shownBytes(hex), "\"" + hex + "\"");
  // Short text forms are written on the stack first, long ones straight
  // into the result: every length across that boundary comes out whole.
  const Record empty(U"", 0, 0, "", "", "", "", 0);
  const std::string rest = ascii(show(empty)).substr(
      std::string("Record {version = \"\", frequency = 0, timeStamp = 0, "
                  "seedValue = \"\"").size());
  // An empty record takes 148 characters; with the parentheses and the '!' the text has n + 151,
  // here 4051 to 4450. These lengths have to move along if the buffer's size changes, or the loop
  // no longer crosses its end.
  for (std::size_t n = 3900; n < 4300; ++n) {
    const Record r(U"", 0, 0, Bytes(n, 'F'), "", "", "", 0);
    const Text shown = showsPrec(11, r, U"!");
    ASSERT_EQ(ascii(shown),
              "(Record {version = \"\", frequency = 0, timeStamp = 0, "
              "seedValue = \"" + std::string(n, 'F') + "\"" + rest + ")!")
        << n;
  }
}

TEST(TextForm, ControlCharactersHaveNames) {
  // The index is the code. Codes 7 to 13 have one-letter names, the others the ASCII
  // abbreviations.
  const char* const names[] = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",   "t",  "n",
      "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  for (char32_t c = 0; c < 32; ++c) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::string expected = "\"\\" + std::string(names[c]) + "\"";
    EXPECT_EQ(shownVersion(Text(1, c)), expected);
    EXPECT_EQ(shownBytes(Bytes(1, static_cast<char>(c))), expected);
  }
  EXPECT_EQ(shownVersion(Text(1, char32_t{127})), "\"\\DEL\"");
}

TEST(TextForm, EscapeTable) {
  // In the raw strings the outermost quotes and parentheses are delimiters, the inner quotes part
  // of the form. Codes are decimal: U+00E9 is 14*16 + 9 = 233. The empty escape \& ends a number
  // before a digit, as \2335 would be code 2335, and separates \SO from H, as \SOH is code 1.
  // After \SOH, \DEL or \NUL a digit cannot be misread, so nothing is put in. Inputs such as
  // U"\x01" U"1" are split because \x takes in each hexadecimal digit that follows.
  const struct {
    const char* name;
    Text version;
    std::string shown;
  } cases[] = {
      {"quote and backslash", U"a\"b\\", R"("a\"b\\")"},
      {"apostrophe and blank", U"it's ", R"("it's ")"},
      {"line feed and tab", U"a\nb\tc", R"("a\nb\tc")"},
      {"code 233", U"\u00e9", R"("\233")"},
      {"code above 65535", U"\U0001F600", R"("\128512")"},
      {"largest code point", U"\U0010FFFF", R"("\1114111")"},
      {"numeric escape before a digit", U"\u00e95", R"("\233\&5")"},
      {"numeric escape before a letter", U"\u00e9x", R"("\233x")"},
      {"numeric escape before a numeric escape", U"\u00e9\u00e9",
       R"("\233\233")"},
      {"SO before H", U"\x0eH", R"("\SO\&H")"},
      {"SO before I", U"\x0eI", R"("\SOI")"},
      {"SO at the end", U"\x0e", R"("\SO")"},
      {"SOH before H", U"\x01H", R"("\SOHH")"},
      {"control before a digit", U"\x01" U"1", R"("\SOH1")"},
      {"DEL before a digit", U"\x7f" U"1", R"("\DEL1")"},
      {"NUL before a digit", std::u32string(U"\0" U"1", 2), R"("\NUL1")"},
      {"plain run after an escape", U"\nabc\n", R"("\nabc\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownVersion(c.version), c.shown);
  }
}

TEST(TextForm, BytesAreCharactersZeroTo255) {
  // Bytes count as unsigned: 0xC8 is 200, where a signed char would give -56. Literals are split
  // where \x would otherwise swallow the next digit or letter.
  const struct {
    Bytes bytes;
    std::string shown;
  } cases[] = {
      {"\xc8" "1", R"("\200\&1")"},
      {"\xc8" "A", R"("\200A")"},
      {"\xc8", R"("\200")"},
      {"\xff\x80", R"("\255\128")"},
      {"\x0eH", R"("\SO\&H")"},
      {"0A", R"("0A")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownBytes(c.bytes), c.shown);
  }
}

TEST(TextForm, LongFieldsEscapeEveryByteAsShortOnesDo) {
  // Long runs are scanned several bytes at a time; every byte value at every
  // offset within such a step must come out as it does alone. Runs of bytes
  // from '#' to '[' (upper-case hexadecimal) are taken by a quicker test
  // than others ('x'), which must give way to the full one at any byte.
  for (const char filler : {'x', 'F'}) {
    for (int b = 0; b < 256; ++b) {
      const std::string alone = shownBytes(Bytes(1, static_cast<char>(b)));
      // Neither filler is a digit or H, so no \& follows the escape and it must equal the one
      // written for the byte alone, without its quotes.
      const std::string escaped = alone.substr(1, alone.size() - 2);
      // Steps are up to 64 bytes; 150 bytes hold two whole ones and a tail.
      constexpr std::size_t kLength = 150;
      for (std::size_t at = 0; at < kLength; ++at) {
        Bytes bytes(kLength, filler);
        bytes[at] = static_cast<char>(b);
        const std::string expected = "\"" + std::string(at, filler) + escaped +
                                     std::string(kLength - 1 - at, filler) + "\"";
        ASSERT_EQ(shownBytes(bytes), expected)
            << "byte " << b << " at " << at << " among " << filler;
      }
    }
  }
}

TEST(TextForm, VersionEscapesEveryCodeAtEveryOffset) {
  // The version is scanned four characters at a time.
  std::vector<char32_t> codes;
  // Codes up to 299 take in the named controls, printable ASCII, the byte range and the first
  // codes beyond it. The five added below are the neighbours of the surrogates, both sides of the
  // step past 16 bits, and the largest code point.
  for (char32_t c = 0; c < 300; ++c) codes.push_back(c);
  for (char32_t c : {0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    codes.push_back(c);
  }
  for (const char32_t c : codes) {
    const std::string alone = shownVersion(Text(1, c));
    const std::string escaped = alone.substr(1, alone.size() - 2);
    constexpr std::size_t kLength = 13;  // three steps and a tail
    for (std::size_t at = 0; at < kLength; ++at) {
      Text version(kLength, U'x');
      version[at] = c;
      const std::string expected = "\"" + std::string(at, 'x') + escaped +
                                   std::string(kLength - 1 - at, 'x') + "\"";
      ASSERT_EQ(shownVersion(version), expected)
          << "code " << static_cast<unsigned long>(c) << " at " << at;
    }
  }
}

TEST(TextForm, EscapesAtTheEdgesOfLongFieldsAcrossEveryLength) {
  // A text form is first written into a buffer of fixed size, each field's
  // plain start at once; what does not fit there is written again straight
  // into the result. An escape at either end of a field, with the field
  // ending just before, at or after the buffer's end, comes out the same.
  const struct {
    const char* name;
    Bytes before, after;              // around a run of 'F'
    std::string shownBefore, shownAfter;
  } cases[] = {
      {"line feed first", "\n", "", "\\n", ""},
      {"line feed last", "", "\n", "", "\\n"},
      {"quote last", "", "\"", "", "\\\""},
      {"code 200 last", "", "\xc8", "", "\\200"},
      {"code 200 before a digit, last", "", "\xc8" "7", "", "\\200\\&7"},
      {"SO before H, first and last", "\x0eH", "\x0eH", "\\SO\\&H", "\\SO\\&H"},
  };
  const Record empty(U"", 0, 0, "", "", "", "", 0);
  const std::string rest = ascii(show(empty)).substr(
      std::string("Record {version = \"\", frequency = 0, timeStamp = 0, "
                  "seedValue = \"\"").size());
  std::vector<std::size_t> lengths = {0, 1, 100000};
  // The version's \233 adds four characters, so seedValue's content starts after 69 characters and
  // the run of n ends at 69 + n, plus shownBefore: from 4049 to 4188 in this range. The lengths 0,
  // 1 and 100000 lie well to either side.
  for (std::size_t n = 3980; n < 4120; ++n) lengths.push_back(n);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t n : lengths) {
      const Record r(U"\u00e9", 0, 0, c.before + Bytes(n, 'F') + c.after, "",
                     "", "", 0);
      ASSERT_EQ(ascii(show(r)),
                "Record {version = \"\\233\", frequency = 0, timeStamp = 0, "
                "seedValue = \"" + c.shownBefore + std::string(n, 'F') +
                    c.shownAfter + "\"" + rest)
          << n;
    }
  }
}

TEST(TextForm, ListsOfEveryLengthAcrossTheBuffer) {
  // Lists pass the size of the first buffer after a few records.
  const Record r(U"v\u00e9", -5, 1700000000000, Bytes(200, 'A') + "\n",
                 "\"", Bytes(40, 'b'), "", 7);
  const std::string one = ascii(show(r));
  std::string joined;
  // joined grows by one record a round, so it is the expected content for count. One record takes
  // 410 characters; 40 of them, with 39 commas, the brackets and the '!', make 16442.
  for (std::size_t count = 1; count <= 40; ++count) {
    joined += (count > 1 ? "," : "") + one;
    ASSERT_EQ(ascii(showList(std::vector<Record>(count, r), U"!")),
              "[" + joined + "]!")
        << count;
  }
}

TEST(TextForm, AlwaysOnePrintableAsciiLine) {
  // A fixed seed repeats the same numbers on each run. The order in which emplace_back's arguments
  // are evaluated is left to the compiler, so the records may still differ between compilers.
  std::mt19937_64 random(20261220);
  const auto randomText = [&random](std::size_t length) {
    Text t;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly low codes, where the escapes are, some up to U+10FFFF.
      t.push_back(random() % 4 ? static_cast<char32_t>(random() % 300)
                               : static_cast<char32_t>(random() % 0x110000));
    }
    return t;
  };
  const auto randomBytes = [&random](std::size_t length) {
    Bytes b;
    for (std::size_t i = 0; i < length; ++i) {
      b.push_back(static_cast<char>(random()));
    }
    return b;
  };
  std::vector<Record> records;
  for (int i = 0; i < 200; ++i) {
    records.emplace_back(randomText(random() % 20),
                         static_cast<std::int64_t>(random()),
                         static_cast<std::int64_t>(random()),
                         randomBytes(random() % 20), randomBytes(random() % 20),
                         randomBytes(random() % 20), randomBytes(random() % 20),
                         static_cast<std::int64_t>(random()));
  }
  const Text list = showList(records, U"");
  // 126 as the upper limit leaves out DEL, 32 as the lower one the line breaks, so the list stays
  // a single line.
  for (char32_t c : list) ASSERT_TRUE(c >= 32 && c <= 126) << int(c);
  for (const auto& r : records) {
    for (char32_t c : showsPrec(11, r, U"")) ASSERT_TRUE(c >= 32 && c <= 126);
  }
}

TEST(TextForm, ListsJoinRecordsWithCommas) {
  const Record other(U"2", -1, 0, "", "", "", "", 5);
  const std::vector<Record> two = {kExample, other};
  EXPECT_EQ(ascii(showList(two, U"!")),
            "[" + kExampleText + "," + ascii(show(other)) + "]!");
  EXPECT_EQ(ascii(showList(std::vector<Record>{kExample}, U"")),
            "[" + kExampleText + "]");
}

TEST(TextForm, FailingFieldStopsProductionAfterItsLabel) {
  beacon_test::Fields both;
  both.frequency = "bad-frequency";
  both.statusCode = "bad-status";
  beacon_test::Fields statusOnly;
  statusOnly.statusCode = "bad-status";
  // The label goes out before its value is read, so a failure leaves the stream ending in
  // "frequency = " or "statusCode = "; the latter is kExampleText without its last two characters,
  // "0}". With both fields bad, the error names frequency, the earlier one.
  const struct {
    const char* name;
    beacon_test::Fields fields;
    std::string streamed;  // what the stream holds when the error comes
    const char* field;     // the field the error names
    const char* quoted;    // the text the error's message quotes
  } cases[] = {
      {"frequency and statusCode fail", both,
       "Record {version = \"1.0\", frequency = ", "frequency",
       "\"bad-frequency\""},
      {"only statusCode fails", statusOnly,
       kExampleText.substr(0, kExampleText.size() - 2), "statusCode",
       "\"bad-status\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Record r = *Net::Beacon::getRecord(c.fields.document());
    std::ostringstream out;
    try {
      out << r;
      ADD_FAILURE() << "no ReadError";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_NE(std::string(e.what()).find(c.quoted), std::string::npos);
    }
    EXPECT_EQ(out.str(), c.streamed);
    // The ReadError passes through operator<< without setting an error state on the stream.
    EXPECT_TRUE(out.good());
    // Unary plus turns each lambda into a function pointer; without it the three types would
    // differ and the list could not be deduced. In the showList case a good record comes first, so
    // the failure lies in the second.
    for (auto* render : {+[](const Record& x) { (void)show(x); },
                         +[](const Record& x) { (void)showsPrec(11, x, U"t"); },
                         +[](const Record& x) {
                           (void)showList(std::vector<Record>{kExample, x}, U"");
                         }}) {
      try {
        render(r);
        ADD_FAILURE() << "no ReadError";
      } catch (const ReadError& e) {
        EXPECT_EQ(e.field(), c.field);
        EXPECT_NE(std::string(e.what()).find(c.quoted), std::string::npos);
      }
    }
  }
}

}  // namespace
