/*
 * Checks which flaws ChainChecker reports, and at which index, when a chain reaches it in parts
 * and with different thread counts. One signed chain of kLength records is made on first use; the
 * tests copy its fields, spoil some, and turn them into Records by way of their documents. The
 * results are held against written-out flaws, against checkChain on the whole chain, or against a
 * checker with one thread. The private key that signs and the public key that checks are both read
 * from the test data and must be a pair, or even the intact chain would fail.
 */
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"
#include "support/data.hpp"

namespace {

using beacon_test::Fields;
using beacon_test::testData;
using Net::Beacon::ChainChecker;
using Net::Beacon::ChainFlaw;
using Net::Beacon::checkChain;
using Net::Beacon::Flaw;
using Net::Beacon::PublicKey;
using Net::Beacon::Record;

// Long enough that a part of half of it is spread over four threads.
constexpr std::size_t kLength = 520;

const beacon_test::Signer& signer() {
  static const beacon_test::Signer s{testData("test-private-key.pem")};
  return s;
}

// Signed once for all the tests: a chain that starts, skips a record (2)
// and starts again (1) on the way.
const std::vector<Fields>& intactFields() {
  // Both special records inside the chain also start a part in some case below: parts of 1, 0 and
  // 129 end just before 130, and 260 + 130 = 390. Their links are therefore checked across parts
  // as well as within one.
  static const std::vector<Fields> fields = [] {
    std::vector<int> statuses(kLength, 0);
    statuses[0] = 1;
    statuses[130] = 2;
    statuses[390] = 1;
    return signer().chain(statuses, 1766246400, 60);
  }();
  return fields;
}

// Each record goes through its document and getRecord, so the checker sees what parsing yields. A
// document that gives no record throws, since dropping it would shift the index of every record
// after it.
std::vector<Record> records(const std::vector<Fields>& fields) {
  std::vector<Record> out;
  out.reserve(fields.size());
  for (const Fields& f : fields) {
    const auto record = Net::Beacon::getRecord(f.document());
    if (!record) throw std::logic_error("not a record: " + f.document());
    out.push_back(*record);
  }
  return out;
}

// The result has the same length and still differs from the input: '0' becomes '1' and any other
// digit becomes '0'. It thus stays well formed and is merely wrong. A second call can undo the
// first ('0' to '1' to '0'), so change a value only once. The text must be longer than 10
// characters.
std::string oneDigitChanged(std::string hex) {
  hex[10] = hex[10] == '0' ? '1' : '0';
  return hex;
}

// The chain with the seed of each record at `at` changed: their signatures
// no longer verify, but their output values, and so the links after them,
// still hold.
std::vector<Fields> withSeedsChanged(std::initializer_list<std::size_t> at) {
  std::vector<Fields> fields = intactFields();
  for (const std::size_t i : at) fields[i].seedValue = oneDigitChanged(fields[i].seedValue);
  return fields;
}

class ChainCheckerTest : public ::testing::Test {
 protected:
  const PublicKey key = PublicKey::fromPem(testData("test-public-key.pem"));
};

// add gives at most one flaw for a part, its earliest, with an index counted over everything added
// so far: in parts of 260, 130 and 130, the flaw at 450 is reported as 450 and not as 60.
TEST_F(ChainCheckerTest, FlawsAreFoundByIndexFromTheFirstRecordAdded) {
  const std::vector<Record> intact = records(intactFields());

  auto badOutput = intactFields();
  badOutput[400].outputValue = oneDigitChanged(badOutput[400].outputValue);
  auto unlinked = intactFields();  // well signed, but not after 259
  unlinked[260].previousOutputValue = std::string(128, '0');
  // Signed anew after the change, so that only the link is at fault; with the old signature the
  // answer would be wrongSignature.
  signer().sign(unlinked[260]);
  auto missing = intact;
  missing.erase(missing.begin() + 260);
  auto missingAndTampered = intactFields();
  missingAndTampered.erase(missingAndTampered.begin() + 260);
  // After the erase, index 260 holds what was record 261, so this one record has both a bad
  // signature and a link that does not fit 259.
  missingAndTampered[260].seedValue = oneDigitChanged(missingAndTampered[260].seedValue);
  std::vector<Record> twice(intact.begin(), intact.begin() + 260);
  twice.insert(twice.end(), intact.begin(), intact.begin() + 260);

  const std::optional<ChainFlaw> none;
  const struct {
    const char* what;
    std::vector<Record> chain;
    // The sizes must add up to the chain's length: the count is compared with it at the end, and
    // taking more than is left from the span is undefined.
    std::vector<std::size_t> parts;  // sizes, in the order added
    std::vector<std::optional<ChainFlaw>> expected;  // one for each part
  } cases[] = {
      {"intact", intact, {260, 260}, {none, none}},
      {"intact, in uneven parts and an empty one", intact, {1, 0, 129, 390},
       {none, none, none, none}},
      {"a flaw in the first part", records(withSeedsChanged({70})), {260, 260},
       {ChainFlaw{70, Flaw::wrongSignature}, none}},
      {"a flaw in a later part", records(badOutput), {260, 260},
       {none, ChainFlaw{400, Flaw::wrongOutput}}},
      {"the link from the part before", records(unlinked), {260, 260},
       {none, ChainFlaw{260, Flaw::brokenLink}}},
      {"a record missing between two parts", missing, {260, 259},
       {none, ChainFlaw{260, Flaw::brokenLink}}},
      {"a record's own flaw before its link to the part before",
       records(missingAndTampered), {260, 259},
       {none, ChainFlaw{260, Flaw::wrongSignature}}},
      {"the same part added twice", twice, {260, 260},
       {none, ChainFlaw{260, Flaw::outOfOrder}}},
      {"a flawed last record still links the next part",
       records(withSeedsChanged({259})), {260, 260},
       {ChainFlaw{259, Flaw::wrongSignature}, none}},
      {"several flaws: each part's first, and adding goes on",
       records(withSeedsChanged({5, 200, 300, 301, 450, 519})), {260, 130, 130},
       {ChainFlaw{5, Flaw::wrongSignature}, ChainFlaw{300, Flaw::wrongSignature},
        ChainFlaw{450, Flaw::wrongSignature}}},
  };
  for (const auto& c : cases) {
    // The chain whole gives the first flaw of the parts.
    const auto whole = checkChain(c.chain, key);
    // A checker carries its position and last record from part to part, so each thread count gets
    // a fresh one.
    for (const int threads : {1, 4, 16}) {
      ChainChecker checker(key, threads);
      std::span<const Record> rest(c.chain);
      std::optional<ChainFlaw> first;
      for (std::size_t p = 0; p < c.parts.size(); ++p) {
        const auto found = checker.add(rest.first(c.parts[p]));
        rest = rest.subspan(c.parts[p]);
        EXPECT_EQ(found, c.expected[p])
            << c.what << ", " << threads << " threads, part " << p << ": "
            << (found ? std::to_string(found->index) : "none");
        // Only the first flaw met is kept, because checkChain stops at one for the whole chain;
        // later parts are still added and compared with their own expectations.
        if (!first) first = found;
      }
      EXPECT_EQ(checker.count(), c.chain.size()) << c.what;
      EXPECT_EQ(first, whole) << c.what;
    }
  }
}

// The chain with the fields of the record at `at` replaced, none signed again.
std::vector<Fields> spoilt(std::size_t at, void (*spoil)(Fields&)) {
  std::vector<Fields> fields = intactFields();
  spoil(fields[at]);
  return fields;
}

// Unlike add, addAll lists all flaws of a part, by index and, within one record, signature before
// output before link. A wrong output shows up twice, at its own record and as the broken link of
// the next, which still holds the true value: spoiling 70 gives 70 and 71. A malformed value is
// reported once, at the record that has it.
TEST_F(ChainCheckerTest, AddAllListsEveryFlawOfEveryRecordInChainOrder) {
  const auto output = [](Fields& f) { f.outputValue = oneDigitChanged(f.outputValue); };
  const auto previous = [](Fields& f) {
    f.previousOutputValue = oneDigitChanged(f.previousOutputValue);
  };
  const auto seedAndOutput = [](Fields& f) {
    f.seedValue = oneDigitChanged(f.seedValue);
    f.outputValue = oneDigitChanged(f.outputValue);
  };
  // One digit short is malformed, not merely wrong, and so leads to a different flaw than
  // oneDigitChanged does.
  const auto shortOutput = [](Fields& f) { f.outputValue.pop_back(); };
  const auto shortPrevious = [](Fields& f) { f.previousOutputValue.pop_back(); };
  const auto unreadableStamp = [](Fields& f) { f.timeStamp = "soon"; };
  auto missing = records(intactFields());
  missing.erase(missing.begin() + 260);
  // Only the record at 260 was erased, so the first 260 are still those of the intact chain. The
  // second copy begins at index 260 with the oldest time stamp again, hence outOfOrder there and
  // nowhere else.
  std::vector<Record> twice(missing.begin(), missing.begin() + 260);
  twice.insert(twice.end(), missing.begin(), missing.begin() + 260);

  using F = ChainFlaw;
  const Flaw sig = Flaw::wrongSignature, out = Flaw::wrongOutput, link = Flaw::brokenLink;
  const struct {
    const char* what;
    std::vector<Record> chain;
    std::vector<std::size_t> parts;
    std::vector<ChainFlaw> expected;  // over all the parts
  } cases[] = {
      {"intact", records(intactFields()), {260, 260}, {}},
      {"signatures, near and far, in one part and across parts",
       records(withSeedsChanged({5, 200, 300, 301, 450, 519})), {260, 130, 130},
       {F{5, sig}, F{200, sig}, F{300, sig}, F{301, sig}, F{450, sig}, F{519, sig}}},
      {"a changed previous output: the signature and the link",
       records(spoilt(100, previous)), {520}, {F{100, sig}, F{100, link}}},
      {"a changed output: that record, and the next linked to it as served",
       records(spoilt(400, output)), {260, 260}, {F{400, out}, F{401, link}}},
      {"the same across parts", records(spoilt(259, output)), {260, 260},
       {F{259, out}, F{260, link}}},
      {"signature and output both", records(spoilt(70, seedAndOutput)), {520},
       {F{70, sig}, F{70, out}, F{71, link}}},
      {"a record missing between two parts", missing, {260, 259}, {F{260, link}}},
      {"the same part twice", twice, {260, 260}, {F{260, Flaw::outOfOrder}}},
      {"a malformed output, once: not again as the next record's link",
       records(spoilt(259, shortOutput)), {260, 260}, {F{259, Flaw::malformedValue}}},
      {"a malformed previous output, once", records(spoilt(50, shortPrevious)), {520},
       {F{50, Flaw::malformedValue}}},
      {"a stamp that does not read, once", records(spoilt(80, unreadableStamp)), {520},
       {F{80, Flaw::unreadableField}}},
  };
  for (const auto& c : cases) {
    for (const int threads : {1, 4, 16, 0}) {
      ChainChecker checker(key, threads);
      std::span<const Record> rest(c.chain);
      std::vector<ChainFlaw> found;
      std::size_t added = 0;
      for (const std::size_t size : c.parts) {
        for (const ChainFlaw& f : checker.addAll(rest.first(size))) {
          // Indexes count from the chain's start, so a part of 130 added after 260 records may
          // report 260 to 389 only.
          EXPECT_TRUE(f.index >= added && f.index < added + size)
              << c.what << ": " << f.index << " reported outside its part";
          found.push_back(f);
        }
        rest = rest.subspan(size);
        added += size;
      }
      EXPECT_EQ(found, c.expected) << c.what << ", " << threads << " threads";
      EXPECT_EQ(checker.count(), c.chain.size()) << c.what;
      // The first flaw is the one checkChain gives.
      const auto first = checkChain(c.chain, key);
      EXPECT_EQ(first, c.expected.empty() ? std::nullopt : std::optional(c.expected.front()))
          << c.what;
    }
  }
}

// The answer of a single thread is the yardstick here; that it is the right one is for the tests
// above to show. The list {200, 3} is out of order on purpose of no consequence: the changes are
// all made before the chain is checked.
TEST_F(ChainCheckerTest, EveryThreadCountGivesTheAnswersOfOne) {
  // Flaws close together and far apart, in one part spread over threads:
  // whichever thread meets one first, the earliest is the answer.
  const std::vector<std::vector<std::size_t>> tamperings = {
      {}, {0}, {1}, {7, 8}, {63, 64, 65}, {200, 3}, {kLength - 1}};
  for (const auto& at : tamperings) {
    std::vector<Fields> fields = intactFields();
    for (const std::size_t i : at) {
      fields[i].seedValue = oneDigitChanged(fields[i].seedValue);
    }
    const std::vector<Record> chain = records(fields);
    const auto alone = ChainChecker(key, 1).add(chain);
    for (const int threads : {2, 3, 4, 8, 0}) {
      EXPECT_EQ(ChainChecker(key, threads).add(chain), alone)
          << threads << " threads, " << at.size() << " flaws";
    }
  }
}

// The count grows by the size of each part, and an empty part changes nothing.
TEST_F(ChainCheckerTest, CountsWhatWasAdded) {
  const std::vector<Record> chain = records(intactFields());
  ChainChecker checker(key, 4);
  EXPECT_EQ(checker.count(), 0U);
  EXPECT_EQ(checker.add({}), std::nullopt);
  EXPECT_EQ(checker.count(), 0U);
  EXPECT_EQ(checker.add(std::span(chain).first(3)), std::nullopt);
  EXPECT_EQ(checker.count(), 3U);
  // A copy goes on from the same place, apart from the original.
  ChainChecker copy = checker;
  // The copy takes records 3 to 302 and reaches 303 while the original stays at 3. The original
  // then takes record 3 itself without a flaw, which it could not if the two shared their last
  // record.
  EXPECT_EQ(copy.add(std::span(chain).subspan(3, 300)), std::nullopt);
  EXPECT_EQ(copy.count(), 303U);
  EXPECT_EQ(checker.count(), 3U);
  EXPECT_EQ(checker.add(std::span(chain).subspan(3)), std::nullopt);
  EXPECT_EQ(checker.count(), kLength);
}

// The refusal comes from the constructor, before any record is added. Zero is a valid count, and
// the tests above expect the same flaws from it as from the others.
TEST_F(ChainCheckerTest, ANegativeThreadCountIsRefused) {
  EXPECT_THROW(ChainChecker(key, -1), std::invalid_argument);
  EXPECT_NO_THROW(ChainChecker(key, 0));
}

}  // namespace
