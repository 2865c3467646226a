// Documents made to hurt a decoder: each decodes or is absent, and throws
// nothing. The suite's time-out bounds how long they may take.
#include <string>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"

namespace {

using beacon_test::Fields;
using Net::Beacon::getRecord;
using Net::Beacon::ReadError;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HostileDocuments, EntitiesAreNeverExpandedOrFetched) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n"
                       "<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"" +
              repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
  }
  laughs += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n";
  Fields f;
  f.version = "&lol9;";
  f.seedValue = "&ext;";
  const auto record = getRecord(laughs + f.document());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->version(), U"&lol9;");
  EXPECT_EQ(record->seedValue(), "&ext;");
}

TEST(HostileDocuments, DeepNesting) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string open = repeat("<a>", kDepth), close = repeat("</a>", kDepth);
  EXPECT_FALSE(getRecord(open + close).has_value());
  EXPECT_FALSE(getRecord(open).has_value());  // never closed
  // Deep inside a field: its own text is all that counts.
  Fields f;
  f.outputValue = "x" + open + close + "y";
  const auto record = getRecord(f.document());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->outputValue(), "xy");
}

TEST(HostileDocuments, LargeDocuments) {
  Fields big;
  big.signatureValue = std::string(16u << 20, 'F');
  const auto record = getRecord(big.document());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->signatureValue().size(), 16u << 20);

  const std::string siblings = repeat("<x>0</x>", 50'000);
  const auto late = getRecord("<r>" + siblings + Fields{}.document("r").substr(3));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->statusCode(), 0);
  EXPECT_FALSE(getRecord("<r>" + siblings + "</r>").has_value());

  Fields ampersands;  // stray "&" must not make reading quadratic
  ampersands.seedValue = repeat("&#", 1u << 20);
  const auto amps = getRecord(ampersands.document());
  ASSERT_TRUE(amps.has_value());
  EXPECT_EQ(amps->seedValue().size(), 2u << 20);
}

// A whole record document as UTF-16, little- and big-endian, with its byte
// order mark: read one byte a character, its NUL bytes leave no element
// names to find, so it is no record document.
TEST(HostileDocuments, Utf16IsReadByteByByte) {
  const std::string ascii =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Fields{}.document();
  std::string little("\xff\xfe", 2), big("\xfe\xff", 2);
  for (const char c : ascii) {
    little += c;
    little += '\0';
    big += '\0';
    big += c;
  }
  ASSERT_EQ(little.size(), 2 + 2 * ascii.size());
  EXPECT_FALSE(getRecord(little).has_value());
  EXPECT_FALSE(getRecord(big).has_value());
}

TEST(HostileDocuments, OddBytes) {
  const std::string cases[] = {
      std::string("<r>\0<version>", 13) + Fields{}.document(),
      Fields{}.document().insert(20, std::string("\0\0", 2)),
      "\xef\xbb\xbf" + Fields{}.document(),
      "\xc0\x80\xed\xa0\x80" + Fields{}.document(),
      "<r><version>\xff\xfe\xfd",
      "<" + std::string(100'000, '\xe9') + ">",
      "<r " + repeat("a=\"1\" ", 10'000) + ">",
      "<![CDATA[" + std::string(1000, ']'),
      "<!--" + std::string(1000, '-'),
      "<?" + std::string(1000, '?'),
  };
  for (const auto& document : cases) {
    const auto record = getRecord(document);  // must not throw
    if (!record) continue;
    try {
      (void)record->frequency();
      (void)record->timeStamp();
      (void)record->statusCode();
    } catch (const ReadError&) {
    }
  }
}

}  // namespace
