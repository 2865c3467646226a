// The Archive: what it keeps, the stretches it knows, the conflicts it
// keeps and reports, and the checkpoint.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_files.hpp"
#include "beacon/beacon.hpp"
#include "stand_in/documents.hpp"
#include "support/data.hpp"
#include "support/signed_chain.hpp"

namespace {

using beacon_test::fileBytes;
using beacon_test::madeUp;
using beacon_test::madeUpRun;
using beacon_test::TestFolder;
using beacon_test::writeFile;
using namespace Net::Beacon;

// Reduces records to their stamps in the order the archive gave them, so that one vector
// comparison checks both which records came back and how they are sorted.
std::vector<std::int64_t> stampsOf(const std::vector<ArchivedRecord>& records) {
  std::vector<std::int64_t> stamps;
  for (const ArchivedRecord& r : records) stamps.push_back(r.record.timeStamp());
  return stamps;
}

// Element i tells whether record i is linked to the record just before it in the archive, so the
// first record of a stretch shows false.
std::vector<bool> joinsOf(const std::vector<ArchivedRecord>& records) {
  std::vector<bool> joins;
  for (const ArchivedRecord& r : records) joins.push_back(r.joined);
  return joins;
}

TEST(Archive, KeepsRecordsByTimeStamp) {
  const TestFolder folder;
  // Given out of order, so the ascending results below come from the archive and not from the
  // order of putting. Index 2 is the record at 180.
  const std::vector<Record> records = {madeUp(300), madeUp(120), madeUp(180)};
  {
    // The inner scope destroys this Archive before the same file is opened again, so what is read
    // afterwards comes from the file.
    Archive archive(folder.file("a"));
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_FALSE(archive.newest());
    const PutReport report = archive.put(records);
    EXPECT_EQ(report.added, 3u);
    EXPECT_EQ(report.known, 0u);
  }
  Archive archive(folder.file("a"));  // kept across opening again
  EXPECT_EQ(archive.path(), folder.file("a"));
  EXPECT_EQ(archive.size(), 3u);
  ASSERT_TRUE(archive.get(180));
  EXPECT_TRUE(archive.get(180)->record == records[2]);
  // A lookup takes the exact stamp: 181 finds nothing, though 180 is one second away.
  EXPECT_FALSE(archive.get(181));
  ASSERT_TRUE(archive.newest());
  EXPECT_EQ(archive.newest()->record.timeStamp(), 300);
  // The bounds need not be stamps of records, and the upper one is included: from 150 to 300 gives
  // 180 and 300, leaving out 120.
  EXPECT_EQ(stampsOf(archive.range(150, 300)), (std::vector<std::int64_t>{180, 300}));
  EXPECT_TRUE(archive.range(301, 1000).empty());
  // A range whose end lies before its start is empty rather than an error.
  EXPECT_TRUE(archive.range(300, 120).empty());
  // Putting the same records again counts them as known and adds nothing, so a repeated fetch does
  // no harm.
  EXPECT_EQ(archive.put(records).known, 3u);
  EXPECT_EQ(archive.size(), 3u);
}

TEST(Archive, TheStreamingRangeHandsOnPartsInOrder) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  // Stamps run from 60 to 150000, which is 60 * 2500, so the range asked for below covers the run
  // with both ends included.
  const std::vector<Record> records = madeUpRun(60, 2500);
  archive.putChain(records);
  std::vector<std::int64_t> stamps;
  std::size_t parts = 0;
  EXPECT_EQ(archive.range(60, 60 * 2500, [&](std::span<const ArchivedRecord> part) {
    ++parts;
    EXPECT_LE(part.size(), 1024u);
    for (const ArchivedRecord& r : part) stamps.push_back(r.record.timeStamp());
    return true;
  }), 2500u);
  // With at most 1024 records a part, 2500 records come as 1024, 1024 and 452.
  EXPECT_EQ(parts, 3u);
  ASSERT_EQ(stamps.size(), 2500u);
  for (std::size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(stamps[i], records[i].timeStamp());
  // A sink that says stop gets no more, and may use the archive meanwhile.
  std::size_t seen = 0;
  // The returned count includes the part on which the sink said stop, hence 1024 and not 0.
  EXPECT_EQ(archive.range(60, 60 * 2500, [&](std::span<const ArchivedRecord> part) {
    seen += part.size();
    EXPECT_TRUE(archive.get(part.front().record.timeStamp()));
    return false;
  }), 1024u);
  EXPECT_EQ(seen, 1024u);
}

// Past its first part a range is read ahead on other connections: both
// forms hand on every record once, in order, with its marks, and a sink
// that throws ends the reading with the archive still usable.
TEST(Archive, BothStreamingFormsHandOnWhatTheArchiveHolds) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  const std::vector<Record> records = madeUpRun(60, 20000);
  archive.putChain(std::span(records).first(12000));
  archive.put(std::span(records).subspan(12000));  // stand alone: not joined
  // The stamp 420000 belongs to index 6999, since index i is stamped 60 * (i + 1). It is put after
  // the walk, so the records there are already joined and stay so; a walk meeting a conflict
  // already stored would not join across it.
  archive.put(std::vector<Record>{madeUp(60 * 7000, 'B')});  // a conflict
  const std::int64_t last = 60 * 20000;

  std::vector<ArchivedRecord> parted;
  std::size_t parts = 0;
  EXPECT_EQ(archive.rangeParts(60, last, [&](const ArchivedPart& part) {
    ++parts;
    // In a part, records and marks are parallel: marks[i] belongs to records[i], so their sizes
    // must agree before they are paired up.
    EXPECT_EQ(part.records.size(), part.marks.size());
    for (std::size_t i = 0; i < part.records.size(); ++i) {
      parted.push_back(ArchivedRecord{part.records[i], part.marks[i].joined, part.marks[i].others});
    }
    return true;
  }), 20000u);
  // More than two parts shows that the reading went past its first part, which is where the
  // reading ahead begins.
  EXPECT_GT(parts, 2u);
  std::vector<ArchivedRecord> streamed;
  archive.range(60, last, [&](std::span<const ArchivedRecord> part) {
    streamed.insert(streamed.end(), part.begin(), part.end());
    return true;
  });
  ASSERT_EQ(parted.size(), records.size());
  ASSERT_EQ(streamed.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(parted[i].record, records[i]);
    ASSERT_EQ(streamed[i].record, records[i]);
    // Record 0 has nothing before it, 1 to 11999 were joined by the walk, and those from 12000 on
    // were put without one. The conflict at 6999 leaves its joins alone.
    ASSERT_EQ(parted[i].joined, i > 0 && i < 12000);
    ASSERT_EQ(streamed[i].joined, parted[i].joined);
    ASSERT_EQ(parted[i].others, i == 6999 ? 1u : 0u);
    ASSERT_EQ(streamed[i].others, parted[i].others);
  }
  // A range that ends inside the read-ahead stops there.
  EXPECT_EQ(archive.rangeParts(60 * 100, 60 * 5000, [](const ArchivedPart&) { return true; }),
            4901u);

  // Counted inside the sink, which throws once more than 3000 of the 20000 records have been
  // handed over. The exception must come out of rangeParts to the caller with its own type.
  std::size_t handed = 0;
  EXPECT_THROW(archive.rangeParts(60, last, [&](const ArchivedPart& part) {
    handed += part.records.size();
    if (handed > 3000) throw std::runtime_error("the sink gives up");
    return true;
  }), std::runtime_error);
  // Stamp 60 * 20001 is just past the last record, so it counts as added. A successful write shows
  // that the abandoned reading left nothing behind that blocks the archive.
  EXPECT_EQ(archive.put(std::vector<Record>{madeUp(60 * 20001)}).added, 1u);
}

TEST(Archive, RefusesRecordsItCannotFileAndWritesNothing) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  // The document itself parses, so getRecord gives a record, but "soon" yields no number to file
  // it under.
  const Record unreadable =
      *getRecord(beacon_test::Fields{.timeStamp = "soon"}.document());
  // The `chain` flag picks putChain over put. Stamps going back are an error for a walk alone: put
  // takes records in any order. In each case the first record is acceptable by itself, so an
  // archive still empty afterwards shows that a batch is stored whole or not at all.
  const struct {
    const char* what;
    std::vector<Record> records;
    bool chain;
  } cases[] = {
      {"a stamp that does not read", {madeUp(60), unreadable}, false},
      {"a walk going back", {madeUp(120), madeUp(60)}, true},
      {"a walk standing still", {madeUp(60), madeUp(60, 'E')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      if (c.chain) {
        archive.putChain(c.records);
      } else {
        archive.put(c.records);
      }
      ADD_FAILURE() << "no error";
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.kind(), ArchiveError::Kind::badRecord);
      EXPECT_NE(std::string(e.what()).find(folder.file("a")), std::string::npos) << e.what();
    }
    // The cases share one archive, so a record left by an earlier case would show here too.
    EXPECT_EQ(archive.size(), 0u);
  }
  // The second argument is the stamp of the record before the walk's first. Here it is 60, the
  // same as the walk's first record, and a predecessor must be older.
  EXPECT_THROW(archive.putChain(std::vector{madeUp(60)}, 60), ArchiveError);
}

// A record differing from the one kept in any one field's text.
TEST(Archive, AnotherRecordForAStampIsKeptBesideTheFirstAndReported) {
  const Record first = madeUp(120);
  // Each entry changes one field and still files under stamp 120. The text "0120" reads as the
  // same number as "120" yet makes another record, so records are compared by their text and not
  // by the numbers read from it.
  const struct {
    const char* what;
    Record other;
  } cases[] = {
      {"version", Record(U"Version 1.1", 60, 120, first.seedValue(), first.previousOutputValue(),
                         first.signatureValue(), first.outputValue(), 0)},
      {"frequency", Record(first.version(), 61, 120, first.seedValue(),
                           first.previousOutputValue(), first.signatureValue(),
                           first.outputValue(), 0)},
      {"the time stamp's text", *getRecord(beacon_test::Fields{
           .version = "Version 1.0", .timeStamp = "0120", .seedValue = first.seedValue(),
           .previousOutputValue = first.previousOutputValue(),
           .signatureValue = first.signatureValue(), .outputValue = first.outputValue()}
                                                 .document())},
      {"seedValue", madeUp(120, 'E')},
      {"previousOutputValue", Record(first.version(), 60, 120, first.seedValue(), "00",
                                     first.signatureValue(), first.outputValue(), 0)},
      {"signatureValue", Record(first.version(), 60, 120, first.seedValue(),
                                first.previousOutputValue(), "CD", first.outputValue(), 0)},
      {"outputValue", Record(first.version(), 60, 120, first.seedValue(),
                             first.previousOutputValue(), first.signatureValue(), "EE", 0)},
      {"statusCode", Record(first.version(), 60, 120, first.seedValue(),
                            first.previousOutputValue(), first.signatureValue(),
                            first.outputValue(), 2)},
  };
  const TestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Archive archive(folder.file(c.what));
    archive.put(std::vector{first});
    // The record at 60 is new and sits at index 0, so the conflict is reported at index 1: the
    // index is a position in the batch given, not in the archive. The conflicting record does not
    // count as added.
    const PutReport report = archive.put(std::vector{madeUp(60), c.other});
    EXPECT_EQ(report.added, 1u);
    EXPECT_EQ(report.conflicts, (std::vector<ChainFlaw>{{1, Flaw::conflicting}}));
    ASSERT_TRUE(archive.get(120));
    EXPECT_TRUE(archive.get(120)->record == first);
    EXPECT_EQ(archive.get(120)->others, 1u);
    const std::vector<Record> others = archive.others(120);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(show(others[0]), show(c.other));
    // The range ends with stamp 120, so back() is the record in conflict; it carries the same
    // count that get gives.
    EXPECT_EQ(archive.range(0, 200).back().others, 1u);
    // Met again: reported again, kept and counted once.
    EXPECT_EQ(archive.put(std::vector{c.other}).conflicts.size(), 1u);
    EXPECT_EQ(archive.get(120)->others, 1u);
  }
}

TEST(Archive, KeepsAFewOtherRecordsAndCountsTheRest) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  archive.put(std::vector{madeUp(120)});
  // The salts run from 'E' to 'P', giving twelve records that differ from the first and from each
  // other.
  for (char salt = 'E'; salt < 'E' + 12; ++salt) archive.put(std::vector{madeUp(120, salt)});
  EXPECT_EQ(archive.get(120)->others, 12u);
  const std::vector<Record> others = archive.others(120);
  // Eight of the twelve are kept in full; the other four show only in the count. So `others` on a
  // record can be larger than the list that others() returns.
  ASSERT_EQ(others.size(), 8u);
  EXPECT_TRUE(others.front() == madeUp(120, 'E'));  // the first met first
  EXPECT_TRUE(archive.others(180).empty());
}

TEST(Archive, KnowsTheStretchesAWalkFound) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  const std::vector<Record> run = madeUpRun(60, 6);  // 60 ... 360
  archive.put(run);  // one by one: each stands alone
  EXPECT_EQ(joinsOf(archive.range(0, 400)), std::vector<bool>(6, false));
  // A walk joins what it found; its first record joins the one it names.
  archive.putChain(std::span(run).subspan(0, 3));
  // The span holds 240 and 300. Naming 180 as the record before them joins 240 to it, so the two
  // walks make one stretch from 60 to 300, while 360 still stands alone.
  archive.putChain(std::span(run).subspan(3, 2), 180);
  EXPECT_EQ(joinsOf(archive.range(0, 400)),
            (std::vector<bool>{false, true, true, true, true, false}));
  // A record met between two joined ones parts them.
  archive.put(std::vector{madeUp(150)});
  // There are seven records now. 150 is not known to follow 120, and 180 no longer comes directly
  // after 120, so both show false; 240 and 300 keep their joins.
  EXPECT_EQ(joinsOf(archive.range(0, 400)),
            (std::vector<bool>{false, true, false, false, true, true, false}));
  // A walk naming a record that is not the one before joins nothing.
  archive.putChain(std::span(run).subspan(5, 1), 240);
  // 240 is in the archive, but 300 lies between it and 360, so the claim does not match the record
  // directly before. The next walk names 300 and does join.
  EXPECT_FALSE(archive.get(360)->joined);
  archive.putChain(std::span(run).subspan(5, 1), 300);
  EXPECT_TRUE(archive.get(360)->joined);
}

TEST(Archive, AWalkThroughAConflictDoesNotJoinAcrossIt) {
  const TestFolder folder;
  Archive archive(folder.file("a"));
  archive.put(std::vector{madeUp(120)});
  // The walk saw another record at 120 than the one kept. Its links from 60 and to 180 are true of
  // that other record, so neither can be recorded for the kept one.
  const PutReport report = archive.putChain(std::vector{madeUp(60), madeUp(120, 'E'), madeUp(180)});
  EXPECT_EQ(report.conflicts, (std::vector<ChainFlaw>{{1, Flaw::conflicting}}));
  EXPECT_EQ(joinsOf(archive.range(0, 200)), (std::vector<bool>{false, false, false}));
}

// Signed records, as fetched.
std::vector<Record> signedRun(std::int64_t first, std::size_t n) {
  std::vector<Record> records;
  for (const std::string& d : beacon_test::signedChain(beacon_test::run(first, 60, n, 1))) {
    records.push_back(*getRecord(d));
  }
  return records;
}

// The signed chain is made once for the whole suite and shared, so tests must copy it before
// changing a record. The key, folder and archive are members, and since the framework builds a new
// fixture for each test, each starts with an empty archive.
class Checkpoint : public ::testing::Test {
 protected:
  // Record i is stamped 60000 + 60 * i, so the 300 records run from 60000 to 77940.
  static void SetUpTestSuite() { chain_ = new std::vector<Record>(signedRun(60000, 300)); }
  static void TearDownTestSuite() { delete chain_; }

  const std::vector<Record>& chain() const { return *chain_; }
  // A view into the shared chain, without a copy; `from` + `n` must not exceed 300.
  std::span<const Record> part(std::size_t from, std::size_t n) const {
    return std::span(*chain_).subspan(from, n);
  }
  std::int64_t stamp(std::size_t i) const { return (*chain_)[i].timeStamp(); }

  const PublicKey key_ = PublicKey::fromPem(beacon_test::testSigner().publicKeyPem());
  // Must be declared before archive_: members are built in this order and destroyed in reverse, so
  // the folder exists when the archive opens and the archive is closed before the folder is
  // removed.
  const TestFolder folder_;
  Archive archive_{folder_.file("a")};

 private:
  static std::vector<Record>* chain_;
};

std::vector<Record>* Checkpoint::chain_ = nullptr;

TEST_F(Checkpoint, AdvancesOverWhatIsNewOnly) {
  EXPECT_FALSE(archive_.checkpoint(key_));
  archive_.putChain(part(0, 200));
  CheckpointAdvance advance = archive_.advanceCheckpoint(key_);
  EXPECT_EQ(advance.end, CheckEnd::newest);
  EXPECT_EQ(advance.checked, 200u);
  EXPECT_EQ(advance.checkpoint, stamp(199));
  EXPECT_EQ(advance.flaw, Flaw::none);
  // Reaching the newest record is not a stop, so no stamp is given; stoppedAt is set when a record
  // could not be passed.
  EXPECT_FALSE(advance.stoppedAt);
  EXPECT_EQ(archive_.checkpoint(key_), stamp(199));

  // Nothing was added since, so no record is checked and the checkpoint stays where it was. The
  // second argument is the number of threads.
  advance = archive_.advanceCheckpoint(key_, 1);
  EXPECT_EQ(advance.checked, 0u);
  EXPECT_EQ(advance.checkpoint, stamp(199));

  // Naming stamp(199) joins record 200 to the checkpointed one. Without it the advance would end
  // there as unjoined.
  archive_.putChain(part(200, 100), stamp(199));
  advance = archive_.advanceCheckpoint(key_, 3);
  EXPECT_EQ(advance.end, CheckEnd::newest);
  EXPECT_EQ(advance.checked, 100u);
  // Read through a second Archive on the same file, which shows that the checkpoint is stored in
  // the file and can be read without write access.
  EXPECT_EQ(Archive(folder_.file("a"), {.readOnly = true}).checkpoint(key_), stamp(299));
}

TEST_F(Checkpoint, StopsWhereAStretchEnds) {
  archive_.putChain(part(0, 10));
  archive_.put(part(10, 5));  // fetched one by one
  CheckpointAdvance advance = archive_.advanceCheckpoint(key_);
  EXPECT_EQ(advance.end, CheckEnd::unjoined);
  EXPECT_EQ(advance.checked, 10u);
  EXPECT_EQ(advance.checkpoint, stamp(9));
  // Record 10 is the first one not joined to its predecessor. The checkpoint stays on record 9 and
  // the flaw is none, because a missing link says nothing against the record itself.
  EXPECT_EQ(advance.stoppedAt, stamp(10));
  EXPECT_EQ(advance.flaw, Flaw::none);
  // The walk starts at record 9, already stored, so that 10 has a predecessor within it. That
  // supplies the missing link, and the next advance checks records 10 to 14, five in all.
  archive_.putChain(part(9, 6));  // a walk joins them
  advance = archive_.advanceCheckpoint(key_);
  EXPECT_EQ(advance.end, CheckEnd::newest);
  EXPECT_EQ(advance.checked, 5u);
}

TEST_F(Checkpoint, StopsAtAFlawedRecord) {
  // A copy, so that the altered record stays out of the chain shared by the suite.
  std::vector<Record> records(chain().begin(), chain().begin() + 150);
  const Record& r = records[140];
  std::string signature = r.signatureValue();
  // Picks a digit other than the one there, so the signature is sure to change whatever it held.
  signature[10] = signature[10] == 'A' ? 'B' : 'A';
  records[140] = Record(r.version(), r.frequency(), r.timeStamp(), r.seedValue(),
                        r.previousOutputValue(), signature, r.outputValue(), r.statusCode());
  archive_.putChain(records);
  const CheckpointAdvance advance = archive_.advanceCheckpoint(key_);
  EXPECT_EQ(advance.end, CheckEnd::flawed);
  EXPECT_EQ(advance.flaw, Flaw::wrongSignature);
  EXPECT_EQ(advance.stoppedAt, stamp(140));
  // Records 0 to 139 passed. Neither the flawed one nor the nine after it count, and the
  // checkpoint rests on the last that passed.
  EXPECT_EQ(advance.checked, 140u);
  EXPECT_EQ(advance.checkpoint, stamp(139));
}

TEST_F(Checkpoint, AnotherKeysCheckpointCountsForNothing) {
  archive_.putChain(part(0, 20));
  (void)archive_.advanceCheckpoint(key_);
  const PublicKey other = PublicKey::fromPem(beacon_test::testData("service-key.pem"));
  // Checkpoints are kept for each key: one reached under key_ says nothing about signatures
  // checked with another.
  EXPECT_FALSE(archive_.checkpoint(other));
  const CheckpointAdvance advance = archive_.advanceCheckpoint(other);
  EXPECT_EQ(advance.end, CheckEnd::flawed);
  EXPECT_EQ(advance.flaw, Flaw::wrongSignature);
  EXPECT_EQ(advance.stoppedAt, stamp(0));
  EXPECT_FALSE(advance.checkpoint);
  EXPECT_FALSE(archive_.checkpoint(other));
  // The failed advance under the other key leaves this key's checkpoint untouched.
  EXPECT_EQ(archive_.checkpoint(key_), stamp(19));
}

TEST_F(Checkpoint, ARecordPutBehindItMovesItBack) {
  // Record 0 is left out so that it can be put later as one older than the checked stretch.
  archive_.putChain(part(1, 20));
  (void)archive_.advanceCheckpoint(key_);
  // A conflict at a checked stamp: the checkpoint moves before it, and does
  // not pass it again.
  const Record& r = chain()[10];
  // Differs from the stored record in its status alone, which is enough for a conflict.
  const Record other(r.version(), r.frequency(), r.timeStamp(), r.seedValue(),
                     r.previousOutputValue(), r.signatureValue(), r.outputValue(), 2);
  EXPECT_EQ(archive_.put(std::vector{other}).conflicts.size(), 1u);
  // The checkpoint falls from record 20 to record 9, the last one before the stamp in doubt.
  EXPECT_EQ(archive_.checkpoint(key_), stamp(9));
  CheckpointAdvance advance = archive_.advanceCheckpoint(key_);
  EXPECT_EQ(advance.end, CheckEnd::flawed);
  EXPECT_EQ(advance.flaw, Flaw::conflicting);
  EXPECT_EQ(advance.stoppedAt, stamp(10));
  EXPECT_EQ(advance.checkpoint, stamp(9));
  // An older record put before them all: checked from the oldest again.
  archive_.put(part(0, 1));
  // A checkpoint vouches for all records from the oldest on, so an unchecked record in front
  // leaves none standing.
  EXPECT_FALSE(archive_.checkpoint(key_));
  advance = archive_.advanceCheckpoint(key_);
  // Record 0 passes by itself, but record 1 was the first of its walk and is not joined to it, so
  // the advance stops there and never gets as far as the conflict at 10.
  EXPECT_EQ(advance.end, CheckEnd::unjoined);
  EXPECT_EQ(advance.checkpoint, stamp(0));
}

TEST_F(Checkpoint, StopsAtTheSameRecordWhereverTheReadingParts) {
  // The reading claims records in parts of tens or hundreds: a flaw at the
  // first or last record of one, or just past it, is found all the same.
  const std::size_t kFlawAt[] = {0, 1, 31, 32, 33, 63, 64, 127, 128, 255, 256, 257, 299};
  for (const std::size_t at : kFlawAt) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "flaw at " << at << ", threads " << threads);
      std::vector<Record> records = chain();
      const Record& r = records[at];
      // Only the status changes. The output value is left alone, so the next record's
      // previousOutputValue still matches it.
      records[at] = Record(r.version(), r.frequency(), r.timeStamp(), r.seedValue(),
                           r.previousOutputValue(), r.signatureValue(), r.outputValue(), 3);
      // Each pair of position and thread count gets its own file, so no run starts from a
      // checkpoint left by another.
      const std::string path = folder_.file("flawed-" + std::to_string(at) + "-" +
                                            std::to_string(threads));
      Archive archive(path);
      archive.putChain(records);
      const CheckpointAdvance advance = archive.advanceCheckpoint(key_, threads);
      EXPECT_EQ(advance.end, CheckEnd::flawed);
      EXPECT_EQ(advance.stoppedAt, stamp(at));
      EXPECT_EQ(advance.checked, at);
      // With the flaw at record 0 nothing passed, so there is no checkpoint; at 32, for example,
      // 32 records were checked and the checkpoint is stamp(31).
      EXPECT_EQ(advance.checkpoint, at > 0 ? std::optional(stamp(at - 1)) : std::nullopt);
      EXPECT_EQ(archive.checkpoint(key_), advance.checkpoint);
    }
  }
}

// checkRange lists every flaw as a ChainChecker does, but for records that
// stand alone: an output changed in the joined stretch flaws its record and
// the link after it; in records stored one by one, only its record.
TEST_F(Checkpoint, CheckRangeListsEveryFlawAndLinksJoinedRecordsOnly) {
  std::vector<Record> records = chain();
  // Replaces the first digit of the output with a different one and keeps the signature, so the
  // record disagrees with itself and with the previousOutputValue of its successor.
  const auto otherOutput = [&](std::size_t i) {
    const Record& r = records[i];
    std::string output = r.outputValue();
    output[0] = output[0] == 'A' ? 'B' : 'A';
    records[i] = Record(r.version(), r.frequency(), r.timeStamp(), r.seedValue(),
                        r.previousOutputValue(), r.signatureValue(), output, r.statusCode());
  };
  otherOutput(120);
  otherOutput(250);
  // Records 0 to 199 form one stretch and the rest stand alone, so one altered record falls in
  // each kind.
  archive_.putChain(std::span(records).first(200));
  archive_.put(std::span(records).subspan(200));
  std::vector<ChainFlaw> expected = ChainChecker(key_, 1).addAll(std::span(records).first(200));
  ASSERT_EQ(expected.size(), 2u);  // wrongOutput at 120, brokenLink at 121
  // Record 251 also holds an output that no longer matches, but it is not joined to 250, so no
  // link is checked and no second flaw is expected.
  expected.push_back({250, Flaw::wrongOutput});
  for (const int threads : {1, 3, 0}) {
    SCOPED_TRACE(threads);
    std::vector<ChainFlaw> flaws;
    std::vector<std::int64_t> stamps;
    EXPECT_EQ(archive_.checkRange(stamp(0), stamp(299), key_, threads,
                                  [&](const ArchivedPart& part, std::span<const ChainFlaw> found) {
                                    for (const ChainFlaw& f : found) {
                                      // A flaw's index counts from the start of its part, while
                                      // stamps.size() is the number of records handed over before
                                      // it. With 100 already seen, index 20 means record 120. The
                                      // part's own stamps must therefore be appended after this
                                      // loop, not before.
                                      flaws.push_back({stamps.size() + f.index, f.flaw});
                                    }
                                    for (const Record& r : part.records) stamps.push_back(r.timeStamp());
                                    return true;
                                  }),
              300u);
    ASSERT_EQ(stamps.size(), 300u);
    for (std::size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(stamps[i], stamp(i));
    ASSERT_EQ(flaws.size(), expected.size());
    for (std::size_t i = 0; i < flaws.size(); ++i) {
      EXPECT_EQ(flaws[i].index, expected[i].index);
      EXPECT_EQ(flaws[i].flaw, expected[i].flaw);
    }
  }
  // A range inside, and a sink that stops: nothing past its part.
  std::size_t parts = 0;
  const std::size_t handed = archive_.checkRange(
      stamp(10), stamp(20), key_, 2, [&](const ArchivedPart&, std::span<const ChainFlaw>) {
        ++parts;
        return false;
      });
  EXPECT_EQ(parts, 1u);
  // Stamps 10 to 20 cover eleven records. The size of a part is not fixed, so the count is only
  // bounded: at least one record, at most the whole range.
  EXPECT_GE(handed, 1u);
  EXPECT_LE(handed, 11u);
  EXPECT_THROW((void)archive_.checkRange(0, 1, key_, -1, [](auto&&...) { return true; }),
               std::invalid_argument);
}

TEST_F(Checkpoint, AReadingThatFailsKeepsWhatWasChecked) {
  const std::string path = folder_.file("damaged");
  {
    // The scope closes the archive before its file is read and overwritten as plain bytes.
    Archive archive(path);
    archive.putChain(chain());
  }
  // The newest records' pages overwritten: the reading fails there, after
  // the older records were checked.
  std::string bytes = fileBytes(path);
  // Makes sure that more than half of the file survives the 8192 bytes overwritten below, so that
  // the archive still opens and has older records to check.
  ASSERT_GT(bytes.size(), 16384u);
  std::fill(bytes.end() - 8192, bytes.end(), '\xff');
  writeFile(path, bytes);
  Archive archive(path);
  EXPECT_THROW((void)archive.advanceCheckpoint(key_, 1), ArchiveError);
  // What was checked before the failure is already stored when the error comes out. How far that
  // reaches depends on where the records lie in the file, so the test asks only that a checkpoint
  // exists and falls short of the newest record.
  const std::optional<std::int64_t> kept = archive.checkpoint(key_);
  ASSERT_TRUE(kept);
  EXPECT_LT(*kept, stamp(299));
}

TEST_F(Checkpoint, NeedsAWritableArchive) {
  archive_.putChain(part(0, 3));
  // Opened beside the writable archive_, on a file that already holds records to check, so the
  // refusal comes from the mode and not from an empty archive.
  Archive reader(folder_.file("a"), {.readOnly = true});
  try {
    (void)reader.advanceCheckpoint(key_);
    ADD_FAILURE() << "no error";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveError::Kind::readOnly);
  }
  // A negative thread count is a caller's mistake rather than trouble with the file, so it has
  // another exception type, even on a writable archive.
  EXPECT_THROW((void)archive_.advanceCheckpoint(key_, -1), std::invalid_argument);
}

}  // namespace
