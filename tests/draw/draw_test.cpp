// The draws against vectors computed apart from this library, by
// draw_vectors.py beside this file (Python's hashlib alone); the tables below
// are its output as printed. The script needs running only when a case is
// added: the test itself needs no Python.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "draw/modulus.hpp"
#include "draw/offset_set.hpp"
#include "stand_in/documents.hpp"
#include "support/data.hpp"

namespace {

using Net::Beacon::drawDistinct;
using Net::Beacon::drawIntegers;
using Net::Beacon::drawOrder;
using Net::Beacon::drawSeed;
using Net::Beacon::getRecord;
using Net::Beacon::Record;
using namespace std::string_view_literals;

// Together these bounds span 2^64 values, one more than a std::uint64_t can count, so the cases
// that use both test the size that does not fit.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The count asked for is not stored: it is the length of values, so an empty list asks for none.
// The seed is a view with its own length, and so may hold NUL bytes.
struct IntegersCase {
  const char* name;
  std::string_view seed;
  std::int64_t low;
  std::int64_t high;
  std::vector<std::int64_t> values;
};

// order is a permutation of 0 to n - 1, and its length n is the number of items the draw is asked
// to order.
struct OrderCase {
  const char* name;
  std::string_view seed;
  std::vector<std::size_t> order;
};

using Number = std::array<unsigned char, 32>;

// The number is read as 256 bits, most significant byte first. It is held by reference, which
// stays valid because the arrays named in the table live as long as the program.
struct ModulusCase {
  const char* name;
  const Number& number;
  std::uint64_t size;
  std::uint64_t remainder;
};

// Printed by tests/draw/draw_vectors.py; paste its output here again
// rather than editing it.
constexpr std::string_view kRecordSeed =
    "6CFE1FAD91DD7B505897CFAA855C595D48F10F92647311C744427CA6F3068F9E"
    "33042810C248862B124E52FB80C12DDD96DCA99B51D4CEA92BB4B404E8A1767E"sv;
// The non-ASCII characters are spelled as UTF-8 bytes, so the seed hashed does not depend on the
// encoding the compiler assumes for this source.
constexpr std::string_view kUtf8Seed =
    "Z\xC3\xBCrich, tirage n\xC2\xB0 7 \xE2\x80\x93 \xE2\x9C\x93"sv;
constexpr std::string_view kShortSeed =
    "a"sv;
// The sv suffix keeps the NUL bytes: a view made from a plain char pointer would end at the first
// one and be empty. The 63 bytes and a comma make the 64 of one SHA-256 block.
constexpr std::string_view kNulSeed =
    "\x00NULNULNULNULNULNULNULNULNULNULNULNULNULNULNULNULNULNULNULNUL\x00\x00"sv;

const IntegersCase kIntegersCases[] = {
    {"a record's seed, one to a hundred", kRecordSeed, 1, 100, {88, 14, 50, 43, 69, 7, 77, 62, 49,
        84, 40, 34}},
    {"a non-ASCII seed, a die", kUtf8Seed, 1, 6, {2, 2, 1, 4, 1, 5, 2, 3, 3, 1}},
    {"the example of the guide and the header", kShortSeed, 1, 100, {27, 47, 22, 46, 62}},
    {"the empty seed", "", 1, 1000, {918, 232, 606}},
    {"NUL bytes, and a seed and comma of one SHA-256 block", kNulSeed, 1, 1000, {526, 85, 573}},
    {"negative bounds", kShortSeed, -1000, -990, {-996, -990, -991, -993, -996}},
    {"a range of one value", kRecordSeed, -7, -7, {-7, -7, -7}},
    {"the smallest value alone", kRecordSeed, kMin, kMin, {kMin, kMin}},
    {"the full 64-bit range", kRecordSeed, kMin, kMax, {-4446215196554244449, -7077828051328369431,
        -896079001430509339, -4659773257355929606, 7705480592749553652}},
    {"2^64 - 1 values", kUtf8Seed, kMin, 9223372036854775806, {2292214269802546919,
        2534818814397603341, -1246906113894394757, -7216870967765384789, -3715917898904804213}},
    {"2^63 values", kUtf8Seed, 0, kMax, {8359252318866291827, 6046605920696379459,
        4346331425110051528, 2951640675010179545, 7826575194667669894}},
    {"2^63 + 1 values", kShortSeed, -1, kMax, {7685813331022075574, 2028849511127480453,
        6186571044790171929, 8544002870801626468, 5222501226102330880}},
    {"2^32 + 1 values", kShortSeed, 0, 4294967296, {1090363221, 146955047, 676809900, 846146729,
        679440195}},
    {"no values asked for", kRecordSeed, 1, 10, {}},
};

// Values stay in the order drawn, and a repeat is passed over without ending the draw. With no
// repeat the result equals that of drawIntegers: the full-range row lists the same first four
// values as in kIntegersCases. The first row uses up its range, so the draw must go on until the
// last unused value turns up.
const IntegersCase kDistinctCases[] = {
    // i = 7 draws a value drawn before, which is skipped
    {"all ten of ten", kRecordSeed, 1, 10, {8, 4, 10, 3, 9, 7, 2, 1, 5, 6}},
    // i = 4 draws a value drawn before, which is skipped
    {"a non-ASCII seed, 8 of 50", kUtf8Seed, 1, 50, {28, 40, 27, 11, 21, 34, 45, 47}},
    {"the one value of a range of one", kShortSeed, 5, 5, {5}},
    {"the full 64-bit range", kRecordSeed, kMin, kMax, {-4446215196554244449, -7077828051328369431,
        -896079001430509339, -4659773257355929606}},
    {"none asked for", kRecordSeed, 1, 10, {}},
};

const OrderCase kOrderCases[] = {
    {"no items", kRecordSeed, {}},
    {"one item", kRecordSeed, {0}},
    {"two items", kShortSeed, {1, 0}},
    {"twenty items", kRecordSeed, {18, 8, 16, 13, 15, 2, 3, 19, 9, 6, 14, 1, 5, 11, 4, 12, 10, 7,
        17, 0}},
    {"twenty items, a non-ASCII seed", kUtf8Seed, {5, 10, 16, 0, 13, 7, 9, 15, 1, 3, 2, 8, 19, 4,
        18, 17, 12, 14, 6, 11}},
};

// 2^256 - 1, the largest number a digest can be. Since 2^64 leaves 1 modulo 2^64 - 1, this number
// leaves 0 there, and likewise modulo 2^32 - 1.
constexpr Number kAllOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Bytes that all differ reveal a wrong byte order. Modulo 2^64 only the last eight count,
// 0x18191A1B1C1D1E1F, which is 1736447835066146335. Modulo 3 each byte counts as itself, as 256
// leaves 1: they add up to 496, which leaves 1.
constexpr Number kCounting = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
        0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
        0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
// This is 2^255. Modulo 2^64 - 59 each factor 2^64 becomes 59, so it reduces to 59^3 * 2^63, or
// 205379 * 2^63. That is 102689 * 2^64 + 2^63, which leaves 102689 * 59 + 2^63 =
// 9223372036860834459.
constexpr Number kTopBit = {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Number kRecordDigest = {0x41, 0x06, 0x64, 0x71, 0x1C, 0xBD, 0xDD, 0xD5, 0xE2, 0x0E, 0x25,
        0xD1, 0xCD, 0xD8, 0x6D, 0x2A, 0x33, 0xFE, 0x83, 0x27, 0x24, 0xEC, 0xA4, 0x6D, 0x42, 0x4B,
        0xDE, 0xD5, 0xF6, 0x70, 0xCE, 0x9F};

// Sizes as written; 0 stands for 2^64.
const ModulusCase kModulusCases[] = {
    {"kAllOnes", kAllOnes, 1u, 0u},
    {"kAllOnes", kAllOnes, 10u, 5u},
    {"kAllOnes", kAllOnes, 4294967295u, 0u},
    {"kAllOnes", kAllOnes, 9223372036854775808u, 9223372036854775807u},
    {"kAllOnes", kAllOnes, 18446744073709551615u, 0u},
    {"kAllOnes", kAllOnes, 0u, 18446744073709551615u},
    {"kCounting", kCounting, 3u, 1u},
    {"kCounting", kCounting, 1000000000u, 979440671u},
    {"kCounting", kCounting, 4294967297u, 269488144u},
    {"kCounting", kCounting, 9223372036854775809u, 1734745713352309237u},
    {"kCounting", kCounting, 0u, 1736447835066146335u},
    {"kTopBit", kTopBit, 18446744073709551557u, 9223372036860834459u},
    {"kTopBit", kTopBit, 0u, 0u},
    {"kRecordDigest", kRecordDigest, 100u, 87u},
    {"kRecordDigest", kRecordDigest, 18446744073709551615u, 11051530295335697932u},
    {"kRecordDigest", kRecordDigest, 0u, 4777156840300531359u},
};

TEST(Draw, IntegersMatchTheVectors) {
  for (const IntegersCase& c : kIntegersCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawIntegers(c.seed, c.low, c.high, c.values.size()), c.values);
  }
}

TEST(Draw, DistinctValuesMatchTheVectors) {
  for (const IntegersCase& c : kDistinctCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawDistinct(c.seed, c.low, c.high, c.values.size()), c.values);
  }
}

TEST(Draw, OrdersMatchTheVectors) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawOrder(c.seed, c.order.size()), c.order);
  }
}

// Both ways of taking the remainder, the one built here and the one for
// compilers without a 128-bit integer.
TEST(Draw, RemaindersOfTheDigestMatchTheVectors) {
  for (const ModulusCase& c : kModulusCases) {
    // Several rows share a name, so the size is needed to tell which one failed.
    SCOPED_TRACE(testing::Message() << c.name << " mod " << c.size);
    EXPECT_EQ(Net::Beacon::detail::reduce(c.number, c.size), c.remainder);
    EXPECT_EQ(Net::Beacon::detail::reduceBitwise(c.number, c.size), c.remainder);
  }
}

// The set a distinct draw keeps, against std::unordered_set: a thousand
// offsets spread over the 64-bit range (the one that marks a free slot
// among them), each inserted three times in a shuffled order, so that
// slots are shared and searches probe on and wrap around.
TEST(Draw, TheSetOfDrawnOffsetsHoldsEachOnce) {
  // The standard fixes what this generator yields for a given seed, so the pool is the same on
  // each run and platform.
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> pool(1000);
  for (std::uint64_t& offset : pool) offset = random();
  // A random draw would hardly ever hit this value, so it is put in by hand.
  pool.back() = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> inserts;
  for (int round = 0; round < 3; ++round) inserts.insert(inserts.end(), pool.begin(), pool.end());
  std::shuffle(inserts.begin(), inserts.end(), random);
  // The set is told of 1000 offsets, though 3000 inserts follow: the other 2000 are repeats.
  Net::Beacon::detail::OffsetSet set(pool.size());
  std::unordered_set<std::uint64_t> reference;
  for (const std::uint64_t offset : inserts) {
    // insert must return true the first time an offset comes and false after that. The test stops
    // at the first difference, since later answers depend on what the set already holds.
    ASSERT_EQ(set.insert(offset), reference.insert(offset).second) << offset;
  }
}

TEST(Draw, BoundsOutOfOrderOrTooFewValuesAreRefused) {
  EXPECT_THROW((void)drawIntegers("a", 1, 0, 1), std::invalid_argument);
  // Bounds are checked even when no values are asked for. Taken in wrapping 64-bit arithmetic,
  // high - low + 1 would be 2 here, a size that looks valid.
  EXPECT_THROW((void)drawIntegers("a", kMax, kMin, 0), std::invalid_argument);
  EXPECT_THROW((void)drawDistinct("a", 1, 0, 0), std::invalid_argument);
  EXPECT_THROW((void)drawDistinct("a", 1, 10, 11), std::invalid_argument);
  EXPECT_THROW((void)drawDistinct("a", kMin, kMin, 2), std::invalid_argument);
  EXPECT_EQ(drawDistinct("a", kMin, kMin, 1), std::vector<std::int64_t>{kMin});  // all it holds
}

// A count no vector could hold is refused before a value is hashed: not a
// loop of 2^64 steps, not a crash. (Counts a vector could hold but memory
// cannot give std::bad_alloc, which a sanitizer's allocator reports instead.)
TEST(Draw, ACountNoVectorCanHoldIsRefusedAtOnce) {
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  EXPECT_THROW((void)drawIntegers("a", kMin, kMax, kHuge), std::length_error);
  // The full range holds 2^64 values, so the count does not exceed it and the refusal must come
  // from the vector's limit, as length_error rather than invalid_argument.
  EXPECT_THROW((void)drawDistinct("a", kMin, kMax, kHuge), std::length_error);
  // At eight bytes a value this comes to just under the largest std::size_t, so the size in bytes
  // does not wrap and a check for wrapping alone would let it through.
  EXPECT_THROW((void)drawDistinct("a", kMin, kMax, kHuge / 8), std::length_error);
  EXPECT_THROW((void)drawOrder("a", kHuge), std::length_error);
}

// Tests drawSeed on records decoded from the service's document with only the output value
// replaced, so that odd values reach it by way of the decoder.
class DrawSeed : public ::testing::Test {
 protected:
  const std::string document = beacon_test::testData("service-record.xml");

  std::string seedWithOutput(const std::string& outputValue) const {
    const auto record = getRecord(beacon_test::withText(document, "outputValue", outputValue));
    // A plain logic_error is not an invalid_argument, so a document that fails to decode cannot
    // pass for a refusal by drawSeed in the tests below.
    if (!record) throw std::logic_error("the edited document did not decode");
    return drawSeed(*record);
  }
};

TEST_F(DrawSeed, IsTheOutputValueInUpperCase) {
  const auto record = getRecord(document);
  ASSERT_TRUE(record);
  EXPECT_EQ(drawSeed(*record), kRecordSeed);
  std::string lower(kRecordSeed);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  EXPECT_EQ(seedWithOutput(lower), kRecordSeed);
  EXPECT_EQ(seedWithOutput(std::string(128, '0')), std::string(128, '0'));
}

TEST_F(DrawSeed, AnOutputValueNotOf128HexDigitsIsRefused) {
  const std::string digits(kRecordSeed);
  // The first three have a wrong length: 0, 127 and 129. The others are 128 characters long, so a
  // check of the length alone would accept them; "0x" takes the place of two digits, and the line
  // break that of one in the middle.
  const std::string refused[] = {
      "",
      digits.substr(1),
      digits + "0",
      digits.substr(1) + "G",
      digits.substr(1) + " ",
      digits.substr(0, 64) + "\n" + digits.substr(65),
      "0x" + digits.substr(2),
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    EXPECT_THROW((void)seedWithOutput(value), std::invalid_argument);
  }
  // The record is built directly because XML cannot carry a NUL character. The length is right, so
  // only the check of the characters can refuse it.
  EXPECT_THROW((void)drawSeed(Record(U"", 0, 0, "", "", "", std::string(128, '\0'), 0)),
               std::invalid_argument);
}

}  // namespace
