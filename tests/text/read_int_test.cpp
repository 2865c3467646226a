#include "text/read_int.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using Net::Beacon::detail::noReadingMessage;
using Net::Beacon::detail::parseInt;

TEST(ReadInt, ReadsDecimalNumeralsOverTheWholeRange) {
  const struct {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"0", 0},
      {"60", 60},
      {"-1", -1},
      {"-0", 0},
      {"007", 7},
      {"1419683040", 1419683040},
      {"999999999999999999", 999999999999999999},    // 18 digits, the most
      {"1000000000000000000", 1000000000000000000},  // read digit by digit
      {"00000000000000000000000000042", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {" \t\r\n12\n ", 12},  // XML indentation around the numeral
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInt(c.text), c.value) << c.text;
  }
}

TEST(ReadInt, RejectsEverythingElse) {
  const std::string cases[] = {
      "",
      "   ",
      "-",
      "--1",
      "+1",
      "12abc",
      "1/", ":1",  // the bytes either side of the digits
      "1 2",
      "1.0",
      "0x10",
      "(1)",
      "9223372036854775808",   // one past the largest
      "-9223372036854775809",  // one past the smallest
      "99999999999999999999999",
      "\xa0" "12",  // no-break space is not XML white space
      "\xb2",       // superscript two
      "\xd9\xa1",   // a digit of another script, as UTF-8 bytes
      "\f12",       // form feed is not XML white space
      std::string("1\0", 2),
  };
  for (const auto& text : cases) {
    EXPECT_EQ(parseInt(text), std::nullopt)
        << ::testing::PrintToString(std::vector<int>(text.begin(), text.end()));
  }
}

TEST(ReadInt, MessageQuotesAnExcerptOfTheText) {
  const std::string expected = "no reading: \"" + std::string(32, 'z') +
                               "\"... does not parse as a 64-bit integer";
  EXPECT_EQ(noReadingMessage(std::string(100, 'z') + "\n"), expected);
  EXPECT_EQ(noReadingMessage(std::u32string(100, U'z')), expected);
  EXPECT_EQ(noReadingMessage(U"\u0141"), "no reading: \"\\321\" does not parse as a 64-bit integer");
}

}  // namespace
