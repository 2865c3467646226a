/// @file
/// beacon: a verified copy of the chain, kept in one file.
///
/// Included by \<beacon/beacon.hpp\>; it may also be included on its own.
///
/// An `Archive` keeps records in a file, exactly as they came, addressed by
/// time stamp. It knows which of them form unbroken stretches of the chain
/// (each the service's next of the one before, as a walk found it), keeps
/// every other record met for a stamp it already holds (evidence that the
/// service answered two ways), and keeps a checkpoint for each key: the
/// record up to which its chain has been checked against that key.
///
/// Example: a day of records walked, archived and checked.
///
/// @code{.cpp}
///   using namespace Net::Beacon;
///   Archive archive("chain.archive");  // opened, or made when missing
///   const Client client("https://beacon.example.org");
///   std::optional<std::int64_t> after;
///   if (const auto newest = archive.newest()) after = newest->record.timeStamp();
///   client.getChain(after ? *after + 1 : dayAgo, now,
///                   [&](std::span<const Record> part) {
///                     archive.putChain(part, after);  // joined to the one before
///                     after = part.back().timeStamp();
///                     return true;
///                   });
///   const CheckpointAdvance checked = archive.advanceCheckpoint(key);
///   if (checked.flaw != Flaw::none) {
///     std::cerr << *checked.stoppedAt << ": " << checked.flaw << '\n';
///   }
/// @endcode
///
/// The file is a SQLite database in write-ahead-log mode: several processes
/// may read it while one writes, and a writer killed at any moment leaves
/// every transaction it committed (each `put`) and nothing of the one under
/// way.

#ifndef BEACON_ARCHIVE_HPP
#define BEACON_ARCHIVE_HPP

#include <chrono>       // std::chrono::milliseconds
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <functional>   // std::function
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <span>         // std::span
#include <stdexcept>    // std::runtime_error
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "beacon/export.hpp"
#include "beacon/record.hpp"
#include "beacon/verify.hpp"  // PublicKey, Flaw, ChainFlaw

namespace Net::Beacon::inline BEACON_ABI {

/// The one error of an `Archive`. `what()` begins "beacon: archive ", the
/// file's path and ": ", then says what went wrong (with SQLite's own words,
/// where it had any). The file is left as it was, or as the last transaction
/// that succeeded left it.
class BEACON_API ArchiveError : public std::runtime_error {
 public:
  /// What went wrong; `kindName` gives its name.
  enum class Kind {
    notAnArchive,  ///< the file is not an archive (another SQLite database,
                   ///< or no database at all); nothing is written to it
    newerFormat,   ///< an archive of a newer format than this library reads
    readOnly,      ///< a write to an archive opened read-only, or to a file
                   ///< that cannot be written
    busy,          ///< another writer held the archive past `busyTimeout`
    full,          ///< the disk, or `ArchiveOptions::maxBytes`, is full: the
                   ///< transaction was rolled back
    badRecord,     ///< a record `put` refuses: its time stamp does not read,
                   ///< or a walk's records do not go forward
    io,            ///< anything else: no such folder, a damaged file, ...
  };

  /// `what()` is "beacon: archive ", `path`, ": " and `message`.
  ArchiveError(Kind kind, const std::string& path, const std::string& message);

  /// What went wrong.
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

/// The kind's name as written in the code: "notAnArchive", "busy", ...
[[nodiscard]] BEACON_API std::string_view kindName(ArchiveError::Kind kind) noexcept;

/// How an `Archive` opens its file.
struct ArchiveOptions {
  /// Opens for reading only: nothing is ever written, no file is made, and
  /// every write raises `ArchiveError` of kind `readOnly`. Also works in a
  /// folder that cannot be written, where SQLite cannot make the files it
  /// shares with writers (then no writer can be at work either).
  bool readOnly = false;
  /// How long a write waits while another process (or `Archive`) writes,
  /// before it fails with kind `busy`. At least 0.
  std::chrono::milliseconds busyTimeout{5000};
  /// The largest size the file may grow to, in bytes; 0 for no bound. A
  /// `put` that would pass it fails with kind `full`, as on a full disk.
  std::uint64_t maxBytes = 0;
};

/// A record as archived.
struct ArchivedRecord {
  Record record;  ///< the first one archived for its time stamp
  /// True when a walk found it to be the service's next of the archived
  /// record just before it: the two are part of one unbroken stretch.
  bool joined = false;
  /// How many other records were met for its time stamp (`Archive::others`
  /// keeps the first few).
  std::size_t others = 0;
};

/// What the archive knows of a record beside its fields, as `ArchivedRecord`
/// says.
struct ArchivedMarks {
  /// As `ArchivedRecord::joined`.
  bool joined = false;
  /// As `ArchivedRecord::others`.
  std::size_t others = 0;
};

/// A part of a range as read: its records side by side, so that they can be
/// checked where they lie (`ChainChecker::add`), each with its marks.
struct ArchivedPart {
  /// The part's records, oldest first, valid while `sink` runs.
  std::span<const Record> records;
  std::span<const ArchivedMarks> marks;  ///< marks[i] for records[i]
};

/// What a `put` or `putChain` did with the records it was given.
struct PutReport {
  std::size_t added = 0;  ///< records of time stamps the archive did not hold
  std::size_t known = 0;  ///< records it already held, field for field
  /// A `Flaw::conflicting` for each record that differs from the one held
  /// for its time stamp, with its index among those given.
  std::vector<ChainFlaw> conflicts;
};

/// How `Archive::advanceCheckpoint` ended.
enum class CheckEnd {
  newest,    ///< it checked up to the newest record of the archive
  flawed,    ///< a record did not check out (or has `others`)
  unjoined,  ///< a record is not joined to the one before: a stretch ends
};

/// What `Archive::advanceCheckpoint` found.
struct CheckpointAdvance {
  /// The checkpoint now: the time stamp of the last record checked and
  /// sound; absent when not even the oldest record checks out.
  std::optional<std::int64_t> checkpoint;
  std::size_t checked = 0;  ///< records this call found sound
  /// Why it stopped where it did.
  CheckEnd end = CheckEnd::newest;
  /// The record it stopped at, when it did not reach the newest.
  std::optional<std::int64_t> stoppedAt;
  /// That record's flaw (`Flaw::conflicting` for one with `others`);
  /// `Flaw::none` unless `end` is `flawed`.
  Flaw flaw = Flaw::none;
};

/// Records of the chain kept in one file.
///
/// The archive keeps each record's eight fields as they came, texts that do
/// not read included, so that a record read back compares equal to the one
/// put, prints the same and checks out (or not) the same.
///
/// Records are kept by time stamp; the first record put for a stamp is the
/// one kept. A later one that differs in any field's text is kept beside it
/// (the first 8 such; after that they are only counted), and reported as a
/// conflict by the `put`, in `ArchivedRecord::others` and by the checkpoint,
/// which does not pass it.
///
/// A `put` (each record on its own, as from `getCurrentRecord` or
/// `getRecords`) leaves its new records standing alone; a `putChain` (records
/// as a walk found them, one after another) joins each to the one before. A
/// record put later between two joined records parts them.
///
/// Each call is one SQLite transaction: another `Archive` (in this process
/// or another) sees all of a `put` or none of it. Any number of them may
/// read at once, also while one writes; writers take turns, waiting up to
/// `ArchiveOptions::busyTimeout`. An archive closed cleanly is one
/// self-contained file; copy an open one with SQLite's backup (the README
/// says how), never with `cp`.
///
/// Thread safety: one thread at a time may use an `Archive`; separate ones,
/// on one file or on others, may be used from any threads at once.
/// `advanceCheckpoint` reads on a thread of its own while checking.
class Archive {
 public:
  /// Opens the archive at `path`, making it when there is no file there (or
  /// an empty one) unless `options.readOnly`.
  /// Throws `ArchiveError`: `notAnArchive` or `newerFormat` (the file is not
  /// touched), `io` for a path that cannot be opened (or, read-only, a file
  /// that is not there), `busy` when a new archive's
  /// making waits past the time-out; `std::invalid_argument` for an option
  /// out of range.
  BEACON_API explicit Archive(const std::string& path, ArchiveOptions options = {});

  /// Movable; a moved-from Archive may only be assigned to or destroyed.
  BEACON_API Archive(Archive&& other) noexcept;
  /// Takes `other`'s file, closing this one's; `other` may then only be
  /// assigned to or destroyed.
  BEACON_API Archive& operator=(Archive&& other) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  /// Closes the file.
  BEACON_API ~Archive();

  /// The path it was opened with.
  BEACON_API const std::string& path() const noexcept;

  /// Archives `records`, each on its own, in one transaction. Refuses them
  /// all (`ArchiveError` of kind `badRecord`, nothing written) when a time
  /// stamp does not read; `readOnly`, `busy`, `full` or `io` when the
  /// transaction fails, which then leaves nothing of it.
  BEACON_API PutReport put(std::span<const Record> records);

  /// Archives `records`, which a walk found one after another (time stamps
  /// strictly increasing, else `badRecord`), in one transaction: each is
  /// joined to the one before it, and the first to the archived record
  /// stamped `after`, the one the walk found just before it. A record is
  /// joined only when the one it follows is the newest archived record
  /// before it and no conflict. Throws as `put` does.
  BEACON_API PutReport putChain(std::span<const Record> records,
                                std::optional<std::int64_t> after = std::nullopt);

  /// The record stamped `timeStamp`; absent when none is archived.
  [[nodiscard]] BEACON_API std::optional<ArchivedRecord> get(std::int64_t timeStamp) const;

  /// The other records met for `timeStamp`, kept as they came, first met
  /// first; empty when none (or no record) is.
  [[nodiscard]] BEACON_API std::vector<Record> others(std::int64_t timeStamp) const;

  /// The archived records stamped in [from, to], oldest first. The first
  /// one's `joined` tells of the archived record before it, in the range or
  /// not.
  [[nodiscard]] BEACON_API std::vector<ArchivedRecord> range(std::int64_t from,
                                                             std::int64_t to) const;

  /// The same records, handed to `sink` in order, some thousands at a time;
  /// it stops when `sink` returns false. Returns how many were handed on.
  /// Past the first part the next few are read ahead, on threads and
  /// connections of the call's own (they end with it), while `sink` works:
  /// it holds at most about 32 000 records at once. Each part is read in a
  /// transaction of its own, so `sink` may use this Archive; a record it
  /// puts past the last one handed on may or may not be handed on. Throws
  /// `ArchiveError` (`io`, or `busy` while a new writer's log is being set
  /// up) and what `sink` throws.
  BEACON_API std::size_t range(std::int64_t from, std::int64_t to,
                               const std::function<bool(std::span<const ArchivedRecord>)>& sink) const;

  /// The same as the streaming `range`, the records of each part side by
  /// side: what checks them in place, without a copy, wants.
  BEACON_API std::size_t rangeParts(std::int64_t from, std::int64_t to,
                                    const std::function<bool(const ArchivedPart&)>& sink) const;

  /// The records stamped in [from, to] checked with `key`, as they are
  /// read, on `threads` threads (0: one for each hardware thread, the same
  /// limit as `ChainChecker`), each on a read-only connection of its own,
  /// which read and check together; handed to `sink` in order, a part at a
  /// time, on the calling thread, with every flaw of the part's records in
  /// chain order (indexes within the part): each record's own and, for a
  /// joined one, its link to the archived record before it, as
  /// `ChainChecker::addAll` lists them. A record not joined is linked to
  /// nothing (records may be missing before it), nor is the first. The
  /// threads end with the call; they read at most a few parts each ahead of
  /// `sink`. Stops when `sink` returns false. Returns how many records were
  /// handed on. Throws `std::invalid_argument` for a negative `threads`,
  /// `ArchiveError` for a reading that fails (once the parts before it are
  /// handed on), and what a check or `sink` throws.
  BEACON_API std::size_t checkRange(
      std::int64_t from, std::int64_t to, const PublicKey& key, int threads,
      const std::function<bool(const ArchivedPart&, std::span<const ChainFlaw>)>& sink) const;

  /// The newest archived record, from which a walk resumes; absent for an
  /// empty archive.
  [[nodiscard]] BEACON_API std::optional<ArchivedRecord> newest() const;

  /// How many time stamps have a record.
  [[nodiscard]] BEACON_API std::size_t size() const;

  /// The time stamp of `key`'s checkpoint: every archived record up to it,
  /// from the oldest, is one stretch, and each checked out, with its link to
  /// the one before, against `key` (known by its `fingerprint`). Absent when
  /// the archive has none for this key; another key's counts for nothing. A
  /// record put at or before the checkpoint, or a conflict met there, moves
  /// it back to the record before.
  [[nodiscard]] BEACON_API std::optional<std::int64_t> checkpoint(const PublicKey& key) const;

  /// Checks the records after `key`'s checkpoint (all of them, from the
  /// oldest, when there is none), as a `ChainChecker` of `threads` threads
  /// (0: one per hardware thread) does, the first linked to the record at
  /// the checkpoint, and moves the checkpoint to the last record that checks
  /// out. Stops at the first record that does not, or that has `others`, or
  /// that is not joined to the one before. Reads the next records while it
  /// checks, and saves the checkpoint as it goes (after each part it
  /// reads, up to some thousands of records), so that a run cut short keeps what it checked.
  /// Throws `ArchiveError` (`readOnly` when opened read-only, and as `put`
  /// does), `std::invalid_argument` for a negative `threads`, and as
  /// `checkRecord` does; the checkpoint is then as it was last saved, never
  /// past a record that was not checked.
  BEACON_API CheckpointAdvance advanceCheckpoint(const PublicKey& key, int threads = 0);

 private:
  struct State;  // defined by the library
  std::unique_ptr<State> state_;
};

}  // namespace Net::Beacon

#endif  // BEACON_ARCHIVE_HPP
