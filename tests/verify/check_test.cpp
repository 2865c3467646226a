/*
 * Checks the verdicts of checkRecord, checkLink and checkChain on records read from XML, intact
 * and altered. A test edits a document's text, or the Fields it is written from, and decoded turns
 * the result into a Record, so a changed value goes through the same reading as a real one. The
 * first fixture holds a stored service record and its key. The second signs a chain of five
 * records with a test key, so that a record can be altered and then signed again. The last test
 * pins the phrases and some of the numbers of the Flaw values.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "support/data.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace {

using beacon_test::Fields;
using beacon_test::testData;
using beacon_test::textOf;
using beacon_test::withText;
using Net::Beacon::ChainFlaw;
using Net::Beacon::checkChain;
using Net::Beacon::checkLink;
using Net::Beacon::checkRecord;
using Net::Beacon::Flaw;
using Net::Beacon::getRecord;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;

// `hex` with its digit at `at` changed to another digit.
std::string oneDigitChanged(std::string hex, std::size_t at = 10) {
  // A '0' becomes '1' and anything else becomes '0', so the text differs from the original yet
  // stays hexadecimal and keeps its length. That way a test meets a wrong value and not a
  // malformed one. The index must lie within the string, as it is not checked.
  hex[at] = hex[at] == '0' ? '1' : '0';
  return hex;
}

// Reads a document that the test expects to be a record. A failure is noted without ending the
// test, because a function that returns a value cannot use the fatal assertions.
Record decoded(const std::string& document) {
  const auto record = getRecord(document);
  if (!record) ADD_FAILURE() << "not a record: " << document;
  // The blank record lets the caller run on after the failure noted above, where taking the value
  // of an empty optional would throw.
  return record.value_or(Record(U"", 0, 0, "", "", "", "", 0));
}

// GoogleTest builds the fixture anew for each test, so the document and the key are read again
// every time and no test sees another's changes.
class ServiceRecord : public ::testing::Test {
 protected:
  const std::string document = testData("service-record.xml");
  const PublicKey key = PublicKey::fromPem(testData("service-key.pem"));

  // Puts the text into the XML before decoding, so the value is judged as it would be had it
  // arrived that way. The signature stays that of the original record, hence a well-formed change
  // to a signed field ends as wrongSignature.
  Flaw check(const std::string& element, const std::string& text) const {
    return checkRecord(decoded(withText(document, element, text)), key);
  }
};

TEST_F(ServiceRecord, TheServicesRecordPassesUnderItsKey) {
  const Record record = decoded(document);
  EXPECT_EQ(checkRecord(record, key), Flaw::none);
  // A record put together from the first one's values must pass as well, which shows that the
  // verdict needs nothing of the XML beyond what the accessors give.
  const Record built(record.version(), record.frequency(), record.timeStamp(),
                     record.seedValue(), record.previousOutputValue(),
                     record.signatureValue(), record.outputValue(),
                     record.statusCode());
  EXPECT_EQ(checkRecord(built, key), Flaw::none);
  EXPECT_EQ(checkRecord(record, PublicKey::fromPem(testData(
                                    "service-certificate.pem"))),
            Flaw::none);
}

TEST_F(ServiceRecord, LowerCaseDigitsReadTheSame) {
  std::string lower = document;
  for (const char* element : {"seedValue", "previousOutputValue",
                              "signatureValue", "outputValue"}) {
    // Reads from and writes back to the same copy, so the changes add up and the last document has
    // all four values in lower case.
    std::string text = textOf(lower, element);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    lower = withText(lower, element, text);
  }
  EXPECT_EQ(checkRecord(decoded(lower), key), Flaw::none);
}

TEST_F(ServiceRecord, AnyChangeIsCaught) {
  // A change to the output value alone is told apart as wrongOutput; the other changes here are
  // wrongSignature. The values stay within the form the checks accept, since a malformed one would
  // be reported as such. The offsets aim at particular digits: 127 is the last of a 128-digit
  // value, and 510 begins the last byte of a 512-digit signature.
  const struct {
    std::string element;
    std::string text;
    Flaw flaw;
  } cases[] = {
      {"version", "Version 1.1", Flaw::wrongSignature},
      {"frequency", "61", Flaw::wrongSignature},
      {"frequency", "2147483647", Flaw::wrongSignature},  // still 32 bits
      {"timeStamp", "1419683041", Flaw::wrongSignature},
      {"timeStamp", "-1419683040", Flaw::wrongSignature},
      {"statusCode", "2", Flaw::wrongSignature},
      {"seedValue", oneDigitChanged(textOf(document, "seedValue")),
       Flaw::wrongSignature},
      {"previousOutputValue",
       oneDigitChanged(textOf(document, "previousOutputValue"), 127),
       Flaw::wrongSignature},
      {"signatureValue", oneDigitChanged(textOf(document, "signatureValue")),
       Flaw::wrongSignature},
      {"signatureValue",  // the most significant byte, spelled last
       oneDigitChanged(textOf(document, "signatureValue"), 510),
       Flaw::wrongSignature},
      {"outputValue", oneDigitChanged(textOf(document, "outputValue")),
       Flaw::wrongOutput},
      {"outputValue", oneDigitChanged(textOf(document, "outputValue"), 127),
       Flaw::wrongOutput},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.element, c.text), c.flaw) << c.element << " " << c.text;
  }
}

TEST_F(ServiceRecord, ValuesNotOfTheServicesFormAreMalformed) {
  const std::string seed = textOf(document, "seedValue");
  const std::string signature = textOf(document, "signatureValue");
  // The integers are just past 32 bits or would look harmless if cut down to them: 4294967296 is
  // 2^32, whose low 32 bits are 0. In the same way character 321 is 256 + 65, whose low byte is
  // the letter A. The hexadecimal values are a digit or a byte too short or too long, empty, or of
  // the right length with one character that is no digit.
  const struct {
    std::string element;
    std::string text;
  } cases[] = {
      {"frequency", "2147483648"},
      {"frequency", "-2147483649"},
      {"statusCode", "4294967296"},
      {"statusCode", "-9223372036854775808"},
      {"version", "Version&#233;1.0"},
      {"version", "Version&#321;1.0"},
      {"seedValue", seed.substr(1)},
      {"seedValue", seed + "0"},
      {"seedValue", ""},
      {"seedValue", "G" + seed.substr(1)},
      {"previousOutputValue", " " + textOf(document, "previousOutputValue").substr(1)},
      {"outputValue", textOf(document, "outputValue").substr(0, 127) + "x"},
      {"signatureValue", signature.substr(2)},
      {"signatureValue", signature + "00"},
      {"signatureValue", signature.substr(0, 511) + "-"},
      {"signatureValue", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.element, c.text), Flaw::malformedValue)
        << c.element << " " << c.text;
  }
}

TEST_F(ServiceRecord, AnUnreadableIntegerIsAFlawNotAnException) {
  // The document must still decode with a word in place of the number, or decoded would note a
  // failure. The bad integer surfaces when the record is checked, and as a returned flaw.
  for (const char* element : {"frequency", "timeStamp", "statusCode"}) {
    const Record record = decoded(withText(document, element, "sixty"));
    EXPECT_EQ(checkRecord(record, key), Flaw::unreadableField) << element;
    // It comes first, before a malformed value elsewhere.
    const Record both = decoded(withText(
        withText(document, element, "sixty"), "seedValue", "AB"));
    EXPECT_EQ(checkRecord(both, key), Flaw::unreadableField) << element;
  }
}

TEST_F(ServiceRecord, AKeyOfAnotherSizeMakesTheSignatureMalformed) {
  // A 2048-bit key needs 512 digits; a 3072-bit one would need 768.
  const auto other = beacon_test::Signer::generated(3072);
  // The record is unchanged here, so the verdict comes from the key: a signature of 512 digits
  // cannot fit a 3072-bit modulus.
  EXPECT_EQ(checkRecord(decoded(document),
                        PublicKey::fromPem(other.publicKeyPem())),
            Flaw::malformedValue);
  // This key gets past the check of the length, so the signature is really tried against it and
  // fails there.
  EXPECT_EQ(checkRecord(decoded(document),
                        PublicKey::fromPem(testData("test-public-key.pem"))),
            Flaw::wrongSignature);
}

// A chain of records signed with the tests' own key.
class SignedChain : public ::testing::Test {
 protected:
  // The status codes of records 0 to 4, in order. The tests count on the 1 being at the start
  // alone: they set it on a later record to make a false restart.
  static constexpr int kStatuses[] = {1, 0, 0, 2, 0};
  const beacon_test::Signer signer{testData("test-private-key.pem")};
  const PublicKey key = PublicKey::fromPem(testData("test-public-key.pem"));
  // Members are initialised in the order they are declared, so the signer must stay above this
  // one, whose initialiser uses it.
  const std::vector<Fields> fields =
      signer.chain(kStatuses, 1766246400, 60);

  // Takes the fields as an argument so that a test can pass an altered copy. Nothing is signed
  // here: a change made without calling sign keeps its old signature.
  std::vector<Record> records(const std::vector<Fields>& from) const {
    std::vector<Record> out;
    for (const Fields& f : from) out.push_back(decoded(f.document()));
    return out;
  }
  std::vector<Record> records() const { return records(fields); }
};

TEST_F(SignedChain, AnIntactChainPasses) {
  const std::vector<Record> chain = records();
  // An empty optional means no flaw was found, and a chain without records has none either.
  EXPECT_EQ(checkChain(chain, key), std::nullopt);
  EXPECT_EQ(checkChain({}, key), std::nullopt);
  // One record alone has no link to check.
  EXPECT_EQ(checkChain(std::span(chain).subspan(2, 1), key), std::nullopt);
}

TEST_F(SignedChain, TheFirstFlawIsFoundWithItsIndex) {
  const std::vector<Record> intact = records();
  auto swapped = intact;
  // The order is now 0, 1, 3, 2, 4. Record 3 at index 2 is later than record 1, so the order of
  // time holds, but its previous output is that of record 2 and the link fails.
  std::swap(swapped[2], swapped[3]);
  auto missing = intact;
  // Leaves 0, 1, 3, 4, so index 2 again holds record 3 after record 1.
  missing.erase(missing.begin() + 2);
  auto repeated = intact;
  // Gives 0, 1, 2, 2, 3, 4. The copy at index 3 has the same time as the one before it, which
  // counts as out of order.
  repeated.insert(repeated.begin() + 3, intact[2]);
  auto backwards = intact;
  std::reverse(backwards.begin(), backwards.end());
  auto tampered = fields;
  // Left unsigned on purpose, so the old signature no longer fits the seed.
  tampered[3].seedValue = oneDigitChanged(tampered[3].seedValue);
  auto resigned = fields;  // a well-signed record that does not link
  // Record 2 now points to the output of record 0 and not of record 1. Signing it again makes its
  // signature good, so the link is what fails.
  resigned[2].previousOutputValue = resigned[0].outputValue;
  signer.sign(resigned[2]);
  auto restart = fields;  // a new chain must start from zeros
  restart[2].statusCode = "1";
  signer.sign(restart[2]);
  auto badOutput = fields;
  badOutput[4].outputValue = oneDigitChanged(badOutput[4].outputValue);

  const struct {
    const char* what;
    std::vector<Record> chain;
    ChainFlaw expected;
  } cases[] = {
      {"swapped", swapped, {2, Flaw::brokenLink}},
      {"missing", missing, {2, Flaw::brokenLink}},
      {"repeated", repeated, {3, Flaw::outOfOrder}},
      {"backwards", backwards, {1, Flaw::outOfOrder}},
      {"tampered", records(tampered), {3, Flaw::wrongSignature}},
      {"resigned", records(resigned), {2, Flaw::brokenLink}},
      {"restart", records(restart), {2, Flaw::brokenLink}},
      {"bad output", records(badOutput), {4, Flaw::wrongOutput}},
  };
  for (const auto& c : cases) {
    const auto flaw = checkChain(c.chain, key);
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(flaw.has_value()) << c.what;
    EXPECT_EQ(*flaw, c.expected) << c.what << ": " << flaw->index << " "
                                 << flaw->flaw;
  }
}

TEST_F(SignedChain, ALinkNeedsReadableFields) {
  // checkLink takes no key, so the edits below may spoil a signature without affecting the answer.
  // The intact pair passes first, which ties each later flaw to its single edit.
  const std::vector<Record> r = records();
  // Record `i` of the chain with one element's text replaced.
  const auto edited = [&](std::size_t i, const std::string& element,
                          const std::string& text) {
    return decoded(withText(fields[i].document(), element, text));
  };
  EXPECT_EQ(checkLink(r[1], r[2]), Flaw::none);
  EXPECT_EQ(checkLink(r[2], r[2]), Flaw::outOfOrder);
  EXPECT_EQ(checkLink(r[1], edited(2, "timeStamp", "later")),
            Flaw::unreadableField);
  EXPECT_EQ(checkLink(edited(1, "timeStamp", "x"), r[2]),
            Flaw::unreadableField);
  EXPECT_EQ(checkLink(r[1], edited(2, "statusCode", "x")),
            Flaw::unreadableField);
  // This is 2^32 + 1, which cut to 32 bits would read as status 1.
  EXPECT_EQ(checkLink(r[1], edited(2, "statusCode", "4294967297")),
            Flaw::malformedValue);
  EXPECT_EQ(checkLink(r[1], edited(2, "previousOutputValue", "00")),
            Flaw::malformedValue);
  // The earlier record's output is held to the same form as the later record's link to it.
  EXPECT_EQ(checkLink(edited(1, "outputValue", "AB"), r[2]),
            Flaw::malformedValue);
  // Either case spells the same bytes.
  std::string lower = fields[1].outputValue;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(checkLink(edited(1, "outputValue", lower), r[2]), Flaw::none);
}

TEST_F(SignedChain, OneKeySharedByManyThreads) {
  const std::vector<Record> chain = records();
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The lambda captures the chain, the key and the counter by reference, so the threads must be
    // joined before these go out of scope.
    threads.emplace_back([&] {
      const PublicKey mine = key;  // copies share the key too
      for (int i = 0; i < 10; ++i) {
        // An empty optional, meaning an intact chain, counts as a pass. Odd rounds use the
        // thread's copy and even ones the shared key.
        if (!checkChain(chain, i % 2 ? mine : key)) ++passed;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads of ten rounds each; a single wrong verdict would leave the count short.
  EXPECT_EQ(passed, 80);
}

TEST(Flaw, EachHasItsOwnPhrase) {
  // A new Flaw must be added to this list by hand, or its phrase goes untested.
  const Flaw all[] = {Flaw::none,           Flaw::unreadableField,
                      Flaw::malformedValue, Flaw::wrongSignature,
                      Flaw::wrongOutput,    Flaw::brokenLink,
                      Flaw::outOfOrder,     Flaw::notAsked,
                      Flaw::conflicting};
  std::vector<std::string> phrases;
  for (const Flaw flaw : all) {
    std::ostringstream out;
    out << flaw;
    EXPECT_EQ(out.str(), Net::Beacon::describe(flaw));
    phrases.push_back(out.str());
  }
  std::sort(phrases.begin(), phrases.end());
  // std::unique drops equal neighbours only, hence the sort before it. It returns the end when no
  // phrase occurs twice.
  EXPECT_EQ(std::unique(phrases.begin(), phrases.end()), phrases.end());
  EXPECT_EQ(Net::Beacon::describe(Flaw::wrongSignature),
            "the signature does not verify");
  EXPECT_EQ(Net::Beacon::describe(Flaw::notAsked),
            "the record is not the one asked for");
  // Added last, so that the values before it keep their numbers.
  EXPECT_EQ(static_cast<int>(Flaw::notAsked), 7);
  EXPECT_EQ(static_cast<int>(Flaw::conflicting), 8);
}

}  // namespace
