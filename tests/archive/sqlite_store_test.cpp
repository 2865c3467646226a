// The archive's file: what it refuses and never writes, readers beside a
// writer, a writer that waits, a full disk, a read-only folder, and a
// writer killed at any moment.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_files.hpp"
#include "beacon/beacon.hpp"
#include "support/data.hpp"

namespace {

using beacon_test::fileBytes;
using beacon_test::madeUp;
using beacon_test::madeUpRun;
using beacon_test::TestFolder;
using beacon_test::writeFile;
using namespace Net::Beacon;
using Kind = ArchiveError::Kind;

// A connection of the test's own, beside the archive's.
class Sqlite {
 public:
  // sqlite3_open makes the file if there is none, and the "other" case below depends on that.
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("no open");
  }
  ~Sqlite() { sqlite3_close(db_); }
  // A copy would close the same handle a second time.
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite's allocator, so it is copied first and then given back with
      // sqlite3_free before the throw.
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }

  // Joins the first column of each row with nothing between, a null as "NULL". A statement that
  // fails at once gives an empty string, so a comparison with "ok" fails too.
  std::string text(const std::string& sql) {
    std::string value;
    sqlite3_exec(
        db_, sql.c_str(),
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
          // Anything but 0 would make sqlite3_exec stop at this row.
          return 0;
        },
        &value, nullptr);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// An intact database answers with the single row "ok"; otherwise the rows describe the damage, and
// a failed comparison prints them.
std::string integrity(const std::string& path) { return Sqlite(path).text("PRAGMA integrity_check"); }

// Gives the kind of the error that opening ends in, and checks on the way that the message names
// the path.
Kind kindOfOpening(const std::string& path, ArchiveOptions options = {}) {
  try {
    Archive archive(path, options);
  } catch (const ArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    return e.kind();
  }
  ADD_FAILURE() << "opened " << path;
  // Reached only if the file opened. The failure is already recorded, so this value just completes
  // the function, even where the caller expects io.
  return Kind::io;
}

TEST(ArchiveFile, WhatIsNotAnArchiveIsRefusedAndLeftAsItWas) {
  const TestFolder folder;
  std::string noise(8192, '\0');
  // The fixed seed makes the same noise in each run.
  std::mt19937 random(3);
  for (char& c : noise) c = static_cast<char>(random());
  writeFile(folder.file("text"), "a record, kept by hand\n");
  writeFile(folder.file("noise"), noise);
  // A sound SQLite database that even has a table called records, so neither of these may be
  // enough to pass for an archive.
  Sqlite(folder.file("other")).exec("CREATE TABLE records(stamp INTEGER PRIMARY KEY)");
  {
    // The block closes the archive before another connection changes its version number.
    Archive made(folder.file("newer"));
    made.put(std::vector{madeUp(60)});
  }
  Sqlite(folder.file("newer")).exec("PRAGMA user_version = 2");
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"text", Kind::notAnArchive},
      {"noise", Kind::notAnArchive},
      {"other", Kind::notAnArchive},
      {"newer", Kind::newerFormat},
  };
  // Each file is opened both ways, since a refusal for writing could leave traces that a read-only
  // one would not: changed bytes or a -wal file beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file(c.name);
    const std::string before = fileBytes(path);
    EXPECT_EQ(kindOfOpening(path), c.kind);
    EXPECT_EQ(kindOfOpening(path, {.readOnly = true}), c.kind);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
  // A file can be made when it is missing, but its folder is not; and read-only opening must not
  // make the file either.
  EXPECT_EQ(kindOfOpening(folder.file("missing/a")), Kind::io);
  EXPECT_EQ(kindOfOpening(folder.file("missing"), {.readOnly = true}), Kind::io);
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
  EXPECT_THROW(Archive(folder.file("a"), {.busyTimeout = std::chrono::milliseconds(-1)}),
               std::invalid_argument);
}

TEST(ArchiveFile, ADamagedFileWhoseRecordsAreOutOfOrderFailsTheReadingAndDoesNotHang) {
  // Found by fuzzing: a page of the records' tree holds its stamps out of
  // order, which SQLite does not notice, and a read going on from the last
  // stamp it had read came back to the same rows for ever.
  const TestFolder folder;
  const std::string path = folder.file("damaged");
  // Works on a copy, because the same file is opened for writing further down. The sample is found
  // beside this source file, so the source tree must be there when the test runs.
  writeFile(path, fileBytes((std::filesystem::path(__FILE__).parent_path() /
                             "records_out_of_order.archive")
                                .string()));
  const Archive reader(path, {.readOnly = true});
  try {
    (void)reader.range(INT64_MIN, INT64_MAX);
    ADD_FAILURE() << "no error";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), Kind::io);
  }
  // Opening succeeds here as well; the error must come from advanceCheckpoint when it goes through
  // the records.
  Archive writer(path);
  const PublicKey key = PublicKey::fromPem(beacon_test::testData("service-key.pem"));
  EXPECT_THROW((void)writer.advanceCheckpoint(key, 1), ArchiveError);
}

TEST(ArchiveFile, AnEmptyFileBecomesAnArchiveClosedAsOneFile) {
  const TestFolder folder;
  writeFile(folder.file("a"), "");
  // Must come before the block below: read-only, an empty file cannot be turned into an archive,
  // while the plain opening fills it.
  EXPECT_EQ(kindOfOpening(folder.file("a"), {.readOnly = true}), Kind::notAnArchive);
  {
    Archive archive(folder.file("a"));
    archive.put(madeUpRun(60, 10));
  }
  // With the archive closed no write-ahead log is left, so copying the one file takes all ten
  // records along.
  EXPECT_FALSE(std::filesystem::exists(folder.file("a-wal")));
  std::filesystem::copy_file(folder.file("a"), folder.file("copy"));
  EXPECT_EQ(Archive(folder.file("copy")).size(), 10u);
  EXPECT_EQ(integrity(folder.file("copy")), "ok");
}

TEST(ArchiveFile, ReadOnlyReadsAndNeverWrites) {
  const TestFolder folder;
  Archive(folder.file("a")).put(madeUpRun(60, 5));
  const std::string before = fileBytes(folder.file("a"));
  Archive archive(folder.file("a"), {.readOnly = true});
  EXPECT_EQ(archive.size(), 5u);
  try {
    archive.put(std::vector{madeUp(1000)});
    ADD_FAILURE() << "written";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), Kind::readOnly);
  }
  EXPECT_EQ(archive.size(), 5u);
  EXPECT_EQ(fileBytes(folder.file("a")), before);
}

// In a child, as a user the folder's modes bind (root passes them by); the
// child's exit status says how far it got.
int inReadOnlyFolder(const TestFolder& folder, const std::string& path) {
  namespace fs = std::filesystem;
  // The folder keeps its execute bits, so the file can still be reached by name, but without write
  // permission nothing can be created beside it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    try {
      Archive reader(path, {.readOnly = true});
      if (reader.size() != 5 || !reader.get(120)) _exit(11);
      Archive plain(path);  // read-only too, as it must be here
      if (plain.size() != 5) _exit(12);
      try {
        plain.put(std::vector{madeUp(1000)});
        _exit(13);
      } catch (const ArchiveError& e) {
        if (e.kind() != Kind::readOnly) _exit(14);
      }
    } catch (...) {
      _exit(15);
    }
    // _exit, here and above, ends the child without running exit handlers or flushing the buffers
    // it inherited from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Gives the owner write permission on the folder again, so that its contents can be removed.
  fs::permissions(folder.path(), fs::perms::owner_all, fs::perm_options::add);
  // A child ended by a signal gives -1, which none of its own exit codes can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArchiveFile, AFolderThatCannotBeWrittenIsReadFrom) {
  const TestFolder folder;
  const std::string path = folder.file("a");
  Archive(path).put(madeUpRun(60, 5));
  const std::string before = fileBytes(path);
  EXPECT_EQ(inReadOnlyFolder(folder, path), 0);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

TEST(ArchiveFile, AFullDiskRollsBackThePutAndLosesNothingBefore) {
  const TestFolder folder;
  // The limit is 98304 bytes: twenty records fit, while the run of 200 below is about twice as
  // large.
  Archive archive(folder.file("a"), {.maxBytes = 96 * 1024});
  archive.put(madeUpRun(60, 20));
  try {
    archive.putChain(madeUpRun(60 * 100, 200));  // about 200 kB
    ADD_FAILURE() << "not full";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), Kind::full);
  }
  EXPECT_EQ(archive.size(), 20u);
  // 6000 is the stamp the failed run starts from. Its absence shows that the whole chain was
  // undone, not just the part that found no room.
  EXPECT_FALSE(archive.get(60 * 100));
  EXPECT_EQ(integrity(folder.file("a")), "ok");
  archive.put(std::vector{madeUp(60 * 50)});  // room for a small one
  // A second Archive counts 20 + 1 records, so the small put was committed after the failure.
  EXPECT_EQ(Archive(folder.file("a")).size(), 21u);
}

TEST(ArchiveFile, ASecondWriterWaitsThenFailsWhileReadersRead) {
  const TestFolder folder;
  Archive(folder.file("a")).put(madeUpRun(60, 3));
  Sqlite other(folder.file("a"));
  // IMMEDIATE takes the write lock now; a plain BEGIN would leave it free until the first write.
  other.exec("BEGIN IMMEDIATE");  // another writer, at work
  Archive archive(folder.file("a"), {.busyTimeout = std::chrono::milliseconds(300)});
  // Taken after the opening, so only the wait inside put is measured.
  const auto start = std::chrono::steady_clock::now();
  try {
    archive.put(std::vector{madeUp(1000)});
    ADD_FAILURE() << "written";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), Kind::busy);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The 50 ms below the timeout allow for coarse timing; the upper bound shows that the wait ends.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(archive.size(), 3u);
  EXPECT_EQ(archive.range(0, 1000).size(), 3u);
  other.exec("COMMIT");
  // The same Archive object writes once the lock is free, so the busy error has not spoiled it.
  EXPECT_EQ(archive.put(std::vector{madeUp(1000)}).added, 1u);
}

// A child that archives `records` from where the archive ends, a record
// or a few in each transaction, as a sync does.
pid_t syncingChild(const std::string& path, const std::vector<Record>& records) {
  const pid_t child = fork();
  // The parent returns at once with the child's id, and must wait for it. What follows runs in the
  // child and ends in _exit, never in a return to the test.
  if (child != 0) return child;
  try {
    Archive archive(path);
    // The count serves as the index to go on from, which holds only while the archive is an exact
    // prefix of the list. With 4 records held, the next is records[4], joined to the stamp of
    // records[3].
    std::size_t next = archive.size();
    std::optional<std::int64_t> after;
    if (next > 0) after = records[next - 1].timeStamp();
    while (next < records.size()) {
      // From 0 the index goes 0, 1, 3, 4, 6, so transactions of one and two records take turns;
      // min stops the last one at the end of the list.
      const std::size_t n = std::min<std::size_t>(1 + next % 3, records.size() - next);
      // For the very first record `after` is empty, which is why expectPrefix wants that one alone
      // to be unjoined.
      archive.putChain(std::span(records).subspan(next, n), after);
      next += n;
      after = records[next - 1].timeStamp();
    }
  } catch (...) {
    _exit(1);
  }
  _exit(0);
}

// The archive holds the first records of `records`, all joined but the
// first, and nothing else. (Opened for writing, as the next sync opens it:
// a child killed before it made the archive leaves an empty file.)
void expectPrefix(const std::string& path, const std::vector<Record>& records) {
  Archive archive(path);
  const std::vector<ArchivedRecord> held = archive.range(INT64_MIN, INT64_MAX);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(held.size(), archive.size());
  // Keeps records[i] below within the list.
  ASSERT_LE(held.size(), records.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(held[i].record == records[i]) << i;
    ASSERT_EQ(held[i].joined, i > 0) << i;
  }
}

TEST(ArchiveFile, AWriterKilledAtAnyMomentLeavesAPrefixToResumeFrom) {
  const TestFolder folder;
  const std::string path = folder.file("a");
  const std::vector<Record> records = madeUpRun(60, 6000);
  std::mt19937 random(11);
  std::size_t lastSize = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = syncingChild(path, records);
    // Between 0 and 39999 microseconds, so a kill may come before the archive exists or in the
    // midst of a transaction.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    // SIGKILL cannot be caught, so the child gets no chance to close the archive.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, and its file locks with it, before the file is looked
    // at.
    waitpid(child, &status, 0);
    EXPECT_EQ(integrity(path), "ok");
    expectPrefix(path, records);
    const std::size_t size = Archive(path).size();
    EXPECT_GE(size, lastSize);  // what was committed stays
    lastSize = size;
  }
  // The last child is left alone and must finish from whatever the twenty killed ones have
  // committed.
  const pid_t child = syncingChild(path, records);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(integrity(path), "ok");
  expectPrefix(path, records);
  EXPECT_EQ(Archive(path).size(), records.size());
}

TEST(ArchiveFile, ReadersInAnotherProcessReadWhileOneWrites) {
  const TestFolder folder;
  const std::string path = folder.file("a");
  const std::vector<Record> records = madeUpRun(60, 3000);
  // With one record in place before the fork, the read-only opening finds an archive and
  // held.back() has an element.
  Archive(path).put(std::span(records).first(1));
  const pid_t child = syncingChild(path, records);
  // Opened after the fork, because an SQLite connection must not be carried into a child process.
  Archive reader(path, {.readOnly = true});
  std::size_t reads = 0;
  std::size_t lastSize = 0;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs; the call that ends the loop also fills in
  // status.
  while (waitpid(child, &status, WNOHANG) == 0) {
    const std::vector<ArchivedRecord> held = reader.range(INT64_MIN, INT64_MAX);
    ASSERT_GE(held.size(), lastSize);
    ASSERT_TRUE(held.back().record == records[held.size() - 1]);
    lastSize = held.size();
    ++reads;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without several reads during the writing the test would have shown nothing.
  EXPECT_GT(reads, 1u);
  EXPECT_EQ(reader.size(), records.size());
}

}  // namespace
