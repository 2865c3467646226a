#include "client/read_int.hpp"

#include <gtest/gtest.h>

namespace {

using Net::Beacon::ReadError;
using Net::Beacon::detail::parseInt;
using Net::Beacon::detail::readInt;

// The same text as one byte a character, when every character is below 256.
std::optional<std::string> latin1(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

TEST(ReadInt, ReadsDecimalNumeralsOverTheWholeRange) {
  const struct {
    std::u32string text;
    std::int64_t value;
  } cases[] = {
      {U"0", 0},
      {U"60", 60},
      {U"-1", -1},
      {U"-0", 0},
      {U"007", 7},
      {U"00000000000000000000000000042", 42},
      {U"9223372036854775807", INT64_MAX},
      {U"-9223372036854775808", INT64_MIN},
      {U" \t\r\n12\n ", 12},  // XML indentation around the numeral
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(readInt(c.text), c.value);
    EXPECT_EQ(parseInt(*latin1(c.text)), c.value);
  }
}

TEST(ReadInt, RejectsEverythingElse) {
  const std::u32string cases[] = {
      U"",
      U"   ",
      U"-",
      U"--1",
      U"+1",
      U"12abc",
      U"1 2",
      U"1.0",
      U"0x10",
      U"(1)",
      U"9223372036854775808",   // one past the largest
      U"-9223372036854775809",  // one past the smallest
      U"99999999999999999999999",
      U"\u0661",    // a digit of another script
      U"\u0131",    // low 8 bits would be "1"
      U"\u00a012",  // no-break space is not XML white space
      U"\u00b2",    // superscript two
      std::u32string(U"1\0", 2),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(text.begin(), text.end())));
    EXPECT_THROW(readInt(text), ReadError);
    if (const auto narrow = latin1(text)) {
      EXPECT_EQ(parseInt(*narrow), std::nullopt);
    }
  }
}

TEST(ReadInt, MessageQuotesAnExcerptOfTheText) {
  try {
    readInt(std::u32string(100, U'z') + U"\n");
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "beacon: no reading: \"" + std::string(32, 'z') +
                  "\"... does not parse as a 64-bit integer");
  }
}

}  // namespace
