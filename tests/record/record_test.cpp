#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"

namespace {

using Net::Beacon::Bytes;
using Net::Beacon::getRecord;
using Net::Beacon::ReadError;
using Net::Beacon::Record;
using Net::Beacon::show;
using Net::Beacon::Text;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The constructor's arguments, so that a case can change one of them.
struct Values {
  // These defaults have to agree with a default beacon_test::Fields document. The tests that
  // compare a decoded record with Values{} reach a failing statusCode only because the seven
  // fields before it are equal.
  Text version = U"1.0";
  std::int64_t frequency = 60;
  std::int64_t timeStamp = 120;
  Bytes seedValue = "AA";
  Bytes previousOutputValue = "BB";
  Bytes signatureValue = "CC";
  Bytes outputValue = "DD";
  std::int64_t statusCode = 0;

  Record make() const {
    return Record(version, frequency, timeStamp, seedValue,
                  previousOutputValue, signatureValue, outputValue,
                  statusCode);
  }
};

// A throw, since gtest's fatal assertions need a function returning void; gtest turns the
// exception into a failure of the calling test. An integer field that does not parse still yields
// a record and does not end up here.
Record decoded(const beacon_test::Fields& fields) {
  auto record = getRecord(fields.document());
  if (!record) throw std::logic_error("test document did not decode");
  return *record;
}

TEST(Record, AccessorsGiveBackWhatWasStored) {
  // The explicit length keeps the NUL: built from the pointer alone, the string would end before
  // it and be empty.
  const Record r(U"v\u00e9\U0001F600", kMin, kMax, std::string("\0\xff", 2),
                 "", "sig", "out", -1);
  EXPECT_EQ(r.version(), U"v\u00e9\U0001F600");
  EXPECT_EQ(r.frequency(), kMin);
  EXPECT_EQ(r.timeStamp(), kMax);
  EXPECT_EQ(r.seedValue(), std::string("\0\xff", 2));
  EXPECT_EQ(r.previousOutputValue(), "");
  EXPECT_EQ(r.signatureValue(), "sig");
  EXPECT_EQ(r.outputValue(), "out");
  EXPECT_EQ(r.statusCode(), -1);
}

struct EqualityCase {
  const char* name;
  std::function<void(Values&, Values&)> change;
  bool equal;
};

TEST(Record, EqualityComparesEveryFieldExactly) {
  // Each case begins with two equal Values, so what change does is the whole difference. Two cases
  // catch a comparison that is too coarse: U+0141 has the low byte 0x41, the code of 'A', and "A"
  // with and without a trailing NUL would be equal as C strings.
  const EqualityCase cases[] = {
      {"same values", [](Values&, Values&) {}, true},
      {"empty texts and bytes",
       [](Values& a, Values& b) {
         a.version = b.version = U"";
         a.seedValue = b.seedValue = "";
       },
       true},
      {"version trailing blank", [](Values&, Values& b) { b.version = U"1.0 "; }, false},
      {"version letter case",
       [](Values& a, Values& b) { a.version = U"v"; b.version = U"V"; }, false},
      {"version code point beyond 255",
       [](Values& a, Values& b) { a.version = U"A"; b.version = U"\u0141"; }, false},
      {"frequency", [](Values&, Values& b) { b.frequency = 61; }, false},
      {"frequency extremes",
       [](Values& a, Values& b) { a.frequency = kMin; b.frequency = kMax; }, false},
      {"frequency both smallest",
       [](Values& a, Values& b) { a.frequency = b.frequency = kMin; }, true},
      {"timeStamp", [](Values&, Values& b) { b.timeStamp = -120; }, false},
      {"seedValue prefix", [](Values&, Values& b) { b.seedValue = "AAA"; }, false},
      {"seedValue embedded NUL",
       [](Values& a, Values& b) { a.seedValue = "A"; b.seedValue = std::string("A\0", 2); },
       false},
      {"previousOutputValue", [](Values&, Values& b) { b.previousOutputValue = "Bb"; }, false},
      {"signatureValue", [](Values&, Values& b) { b.signatureValue = ""; }, false},
      {"outputValue", [](Values&, Values& b) { b.outputValue = "DE"; }, false},
      {"statusCode", [](Values&, Values& b) { b.statusCode = 1; }, false},
      {"statusCode both largest",
       [](Values& a, Values& b) { a.statusCode = b.statusCode = kMax; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Values a, b;
    c.change(a, b);
    const Record left = a.make(), right = b.make();
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(left != right, !c.equal);
    EXPECT_EQ(right == left, c.equal);
  }
}

TEST(Record, DecodedRecordEqualsTheConstructedOne) {
  const Record d = decoded({});
  EXPECT_TRUE(d == Values{}.make());
  EXPECT_TRUE(Values{}.make() == d);
  EXPECT_TRUE(d == d);
}

TEST(Record, FailingFieldRaisesAtEveryUseAndLeavesTheOthersReadable) {
  beacon_test::Fields fields;
  fields.frequency = "sixty";
  const Record r = decoded(fields);
  // The first read finds the failure; the later two must report the same one instead of returning
  // some value.
  for (int use = 0; use < 3; ++use) {
    try {
      (void)r.frequency();
      ADD_FAILURE() << "frequency read";
    } catch (const ReadError& e) {
      EXPECT_STREQ(e.what(),
                   "frequency: no reading: \"sixty\" does not parse as a "
                   "64-bit integer");
    }
  }
  EXPECT_EQ(r.version(), U"1.0");
  EXPECT_EQ(r.timeStamp(), 120);
  EXPECT_EQ(r.seedValue(), "AA");
  EXPECT_EQ(r.previousOutputValue(), "BB");
  EXPECT_EQ(r.signatureValue(), "CC");
  EXPECT_EQ(r.outputValue(), "DD");
  EXPECT_EQ(r.statusCode(), 0);
  const Record copy = r;  // a copy keeps the outcome
  EXPECT_THROW((void)copy.frequency(), ReadError);
}

// Each integer field, unreadable alone, is named by the error of every use
// that reaches it, whether its text fails on conversion or was already known
// to fail when decoded (a character above 255), and again once kept.
TEST(Record, ReadErrorNamesTheFieldThatDidNotRead) {
  using Accessor = std::int64_t (Record::*)() const;
  const struct {
    const char* field;
    std::string beacon_test::Fields::*text;
    Accessor accessor;
  } fields[] = {
      {"frequency", &beacon_test::Fields::frequency, &Record::frequency},
      {"timeStamp", &beacon_test::Fields::timeStamp, &Record::timeStamp},
      {"statusCode", &beacon_test::Fields::statusCode, &Record::statusCode},
  };
  // The second text holds U+0663, a digit outside ASCII. The message quotes it in decimal as the
  // text form does: 0x663 is 6*256 + 6*16 + 3 = 1635.
  const struct {
    const char* name;
    std::string text;
    std::string quoted;
  } texts[] = {
      {"converted", "sixty", "\"sixty\""},
      {"failed when decoded", "1&#x663;", "\"1\\1635\""},
  };
  // One signature for every use, so that the table can hold plain function pointers; the
  // comparisons and show ignore the accessor and come upon the failing field by themselves.
  const struct {
    const char* name;
    void (*use)(const Record&, Accessor);
  } uses[] = {
      {"accessor", [](const Record& r, Accessor a) { (void)(r.*a)(); }},
      {"left of ==", [](const Record& r, Accessor) { (void)(r == Values{}.make()); }},
      {"right of ==", [](const Record& r, Accessor) { (void)(Values{}.make() == r); }},
      {"show", [](const Record& r, Accessor) { (void)show(r); }},
  };
  for (const auto& f : fields) {
    for (const auto& t : texts) {
      // A new document for each pair leaves one field unreadable. With two, a comparison or show
      // would name the one it reaches first.
      beacon_test::Fields document;
      document.*f.text = t.text;
      const std::string expected = std::string(f.field) + ": no reading: " +
                                   t.quoted +
                                   " does not parse as a 64-bit integer";
      for (const auto& u : uses) {
        const Record r = decoded(document);  // each use is the first one
        for (int time = 0; time < 2; ++time) {
          SCOPED_TRACE(std::string(f.field) + ", " + t.name + ", " + u.name +
                       ", use " + std::to_string(time));
          try {
            u.use(r, f.accessor);
            ADD_FAILURE() << "no ReadError";
          } catch (const ReadError& e) {
            EXPECT_EQ(e.field(), f.field);
            EXPECT_EQ(e.what(), expected);
          }
        }
      }
    }
  }
}

TEST(Record, ReadErrorKeepsTheFieldBeforeItsMessage) {
  // The separator belongs to the name: an empty message still leaves "frequency: ", while an empty
  // name leaves no colon in front. A message given alone is not searched for a name, so "a: b" has
  // an empty field.
  const struct {
    const char* name;
    ReadError error;
    const char* field;
    const char* what;
  } cases[] = {
      {"named", ReadError("timeStamp", "no reading: x"), "timeStamp",
       "timeStamp: no reading: x"},
      {"empty message", ReadError("frequency", ""), "frequency", "frequency: "},
      {"no field", ReadError("", "no reading: x"), "", "no reading: x"},
      {"message alone", ReadError(std::string("a: b")), "", "a: b"},
      {"message alone, as characters", ReadError("a: b"), "", "a: b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadError copy = c.error;  // the name must follow the copy
    for (const ReadError* e : {&c.error, &copy}) {
      EXPECT_EQ(e->field(), c.field);
      EXPECT_STREQ(e->what(), c.what);
    }
  }
}

TEST(Record, EqualityRaisesOnlyWhenItReachesAFailingField) {
  beacon_test::Fields badFrequency;
  badFrequency.frequency = "x";
  beacon_test::Fields badStatus;
  badStatus.statusCode = "";
  const Record frequencyFails = decoded(badFrequency);
  const Record statusFails = decoded(badStatus);

  struct Case {
    const char* name;
    const Record& left;
    std::function<void(Values&)> change;  // to the constructed right operand
    bool raises;
  };
  // Together the cases fix the order: version is compared before frequency, and statusCode after
  // the other seven. A difference found earlier gives false, and the failing field then does not
  // matter.
  const Case cases[] = {
      {"frequency fails, version differs", frequencyFails,
       [](Values& v) { v.version = U"2.0"; }, false},
      {"frequency fails, version equal", frequencyFails, [](Values&) {}, true},
      {"statusCode fails, version differs", statusFails,
       [](Values& v) { v.version = U"2.0"; }, false},
      {"statusCode fails, frequency differs", statusFails,
       [](Values& v) { v.frequency = 1; }, false},
      {"statusCode fails, timeStamp differs", statusFails,
       [](Values& v) { v.timeStamp = 1; }, false},
      {"statusCode fails, seedValue differs", statusFails,
       [](Values& v) { v.seedValue = "x"; }, false},
      {"statusCode fails, previousOutputValue differs", statusFails,
       [](Values& v) { v.previousOutputValue = "x"; }, false},
      {"statusCode fails, signatureValue differs", statusFails,
       [](Values& v) { v.signatureValue = "x"; }, false},
      {"statusCode fails, outputValue differs", statusFails,
       [](Values& v) { v.outputValue = "x"; }, false},
      {"statusCode fails, seven fields agree", statusFails, [](Values&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Values v;
    c.change(v);
    const Record right = v.make();
    if (c.raises) {
      EXPECT_THROW((void)(c.left == right), ReadError);
      EXPECT_THROW((void)(c.left != right), ReadError);
      EXPECT_THROW((void)(right == c.left), ReadError);
    } else {
      EXPECT_FALSE(c.left == right);
      EXPECT_TRUE(c.left != right);
      EXPECT_FALSE(right == c.left);
    }
  }
  // A record compared with itself throws too, so operator== may not answer from the addresses
  // alone.
  EXPECT_THROW((void)(frequencyFails == frequencyFails), ReadError);
  EXPECT_THROW((void)(statusFails != statusFails), ReadError);
}

TEST(Record, LeftOperandsFailureWins) {
  beacon_test::Fields left, right;
  // Both records fail in the same field, so field() could not tell them apart; the quoted text
  // can.
  left.frequency = "left";
  right.frequency = "right";
  try {
    (void)(decoded(left) == decoded(right));
    FAIL() << "no ReadError";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("\"left\""), std::string::npos)
        << e.what();
  }
}

TEST(Record, ConcurrentFirstUseSeesOneOutcome) {
  beacon_test::Fields fields;
  fields.timeStamp = "1766246400";
  fields.statusCode = "not a number";
  const Record shared = decoded(fields);
  constexpr std::size_t kThreads = 16;
  std::vector<std::int64_t> timeStamps(kThreads);
  // Each thread writes its own element, which needs no lock. With std::vector<bool> neighbouring
  // flags could share a byte, and the writes would race.
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the vectors and shared are
    // captured by reference and stay alive until the joins.
    threads.emplace_back([&, t] {
      // The copy is made inside the thread, so copying may overlap with another thread's first use
      // of shared. The copy's timeStamp and shared's statusCode cover one success and one failure.
      const Record copy = shared;
      timeStamps[t] = copy.timeStamp();
      try {
        (void)shared.statusCode();
      } catch (const ReadError&) {
        failures[t] = 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(timeStamps[t], 1766246400);
    EXPECT_EQ(failures[t], 1);
  }
}

}  // namespace
