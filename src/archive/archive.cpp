#include "beacon/archive.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "archive/read_ahead.hpp"
#include "archive/row.hpp"
#include "archive/sqlite_store.hpp"
#include "archive/store.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

using detail::ReadAhead;
using detail::Row;
using detail::Store;

// How many other records a stamp keeps; more are only counted, so that a
// service answering a new way each time cannot fill the disk.
constexpr std::size_t kKeptOthers = 8;

// Rows a range read takes at first: about a megabyte of records; the
// parts after it, read ahead, grow to kRangePart.
constexpr std::size_t kPart = 1024;
constexpr std::size_t kRangePart = 8192;
// Rows the checkpoint reads ahead at a time: enough for a ChainChecker to
// spread over many threads (one per 64 records).
constexpr std::size_t kCheckPart = 8192;

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

ArchivedRecord archived(Row&& row) {
  const bool joined = row.joined;
  const std::size_t others = row.others;
  return ArchivedRecord{detail::recordOf(std::move(row)), joined, others};
}

std::vector<Row> rowsOf(const Store& store, std::span<const Record> records, bool chain,
                        std::optional<std::int64_t> after) {
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::optional<Row> row = detail::rowOf(records[i]);
    if (!row) {
      throw ArchiveError(ArchiveError::Kind::badRecord, store.path(),
                         "record " + std::to_string(i) + ": its time stamp does not read");
    }
    const std::optional<std::int64_t> before = i > 0 ? std::optional(rows.back().stamp) : after;
    if (chain && before && row->stamp <= *before) {
      throw ArchiveError(ArchiveError::Kind::badRecord, store.path(),
                         "record " + std::to_string(i) + " of a walk does not come after " +
                             std::to_string(*before));
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

PutReport putRows(Store& store, std::vector<Row>& rows, bool chain,
                  std::optional<std::int64_t> after) {
  PutReport report;
  store.write([&] {
    report = PutReport();
    // The stamp of the record the walk found just before this one, while
    // the archive holds that very record.
    bool hasPrevious = chain && after.has_value();
    std::int64_t previous = hasPrevious ? *after : 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Row& row = rows[i];
      bool joinable = false;
      if (hasPrevious) {
        const auto before = store.before(row.stamp);
        joinable = before && before->stamp == previous;
      }
      bool sound = true;
      if (const std::optional<Row> held = store.find(row.stamp); !held) {
        row.joined = joinable;
        store.insert(row);
        ++report.added;
        // A record between two joined ones parts them: the walk that
        // joined them did not see it.
        if (const auto next = store.after(row.stamp); next && next->joined) {
          store.setJoined(next->stamp, false);
        }
        store.lowerCheckpoints(row.stamp);
      } else if (detail::sameFields(*held, row)) {
        ++report.known;
        if (joinable && !held->joined) store.setJoined(row.stamp, true);
      } else {
        report.conflicts.push_back(ChainFlaw{i, Flaw::conflicting});
        const std::vector<Row> kept = store.others(row.stamp);
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&](const Row& k) { return detail::sameFields(k, row); });
        if (!seen) store.addOther(row, kept.size() < kKeptOthers);
        store.lowerCheckpoints(row.stamp);
        sound = false;
      }
      hasPrevious = chain && sound;
      previous = row.stamp;
    }
  });
  return report;
}

// The checking threads for `threads` asked for: all but one when asked
// for one per hardware thread (0), leaving a core to the reading, which
// otherwise falls behind.
int checkingThreads(int threads) {
  if (threads != 0) return threads;
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()) - 1);
}

// The first part for `threads` checking threads: a ChainChecker spreads a
// part over one thread per 64 records.
std::size_t firstPart(int threads) {
  return std::clamp<std::size_t>(64 * static_cast<std::size_t>(threads), 256, kCheckPart);
}

// Checks `part` into `result`, as advanceCheckpoint says; false where the
// checks stop. `first` while no record has been checked and the part
// begins with the oldest record.
bool checkPart(const ReadAhead::Part& part, ChainChecker& checker, bool& first,
               CheckpointAdvance& result) {
  // The records up to the first that ends a stretch or has others.
  std::size_t n = 0;
  for (; n < part.records.size(); ++n) {
    if (!part.marks[n].joined && !first) {
      result.end = CheckEnd::unjoined;
      break;
    }
    if (part.marks[n].others != 0) {
      result.end = CheckEnd::flawed;
      result.flaw = Flaw::conflicting;
      break;
    }
    first = false;
  }
  const std::size_t before = checker.count();
  if (const auto flaw = checker.add(std::span(part.records).first(n))) {
    const std::size_t at = flaw->index - before;
    result.end = CheckEnd::flawed;
    result.flaw = flaw->flaw;
    result.stoppedAt = part.records[at].timeStamp();
    result.checked += at;
    if (at > 0) result.checkpoint = part.records[at - 1].timeStamp();
    return false;
  }
  result.checked += n;
  if (n > 0) result.checkpoint = part.records[n - 1].timeStamp();
  if (n < part.records.size()) {
    result.stoppedAt = part.records[n].timeStamp();
    return false;
  }
  return true;
}

// Checks `part`, then the parts `ahead` reads, if any, until the checks
// stop or the archive ends.
void checkParts(ReadAhead::Part part, ReadAhead* ahead, ChainChecker& checker, bool first,
                CheckpointAdvance& result) {
  while (!part.empty() && checkPart(part, checker, first, result)) {
    if (ahead == nullptr) return;
    part = ahead->next(std::move(part), result.checkpoint);
  }
  if (ahead != nullptr) ahead->handBack(std::move(part), result.checkpoint);
}

// The records stamped in [from, to], handed to `hand` a part at a time in
// `form`; how many were handed on.
template <class Hand>
std::size_t readRange(Store& store, std::int64_t from, std::int64_t to, ReadAhead::Form form,
                      const Hand& hand) {
  if (from > to) return 0;
  // The first part read here: a short range costs no threads.
  std::vector<Row> rows;
  store.read(from, to, kPart, rows);
  const std::size_t got = rows.size();
  if (got == 0) return 0;
  const std::int64_t last = rows.back().stamp;
  ReadAhead::Part part;
  part.fill(rows, form);
  std::size_t handed = got;
  if (got < kPart || last >= to) {
    hand(part);
    return handed;
  }
  // The rest read ahead from now, so that what `hand` does overlaps the
  // reading; the parts go back to the reading threads, which free them.
  ReadAhead ahead(store, last + 1, to, kPart, kRangePart, form, std::nullopt);
  if (!hand(part)) return handed;
  ReadAhead::Part read = std::move(part);
  while (true) {
    read = ahead.next(std::move(read), std::nullopt);
    if (read.empty()) break;
    handed += form == ReadAhead::Form::apart ? read.records.size() : read.archived.size();
    if (!hand(read)) break;
  }
  return handed;
}

}  // namespace

struct Archive::State {
  std::unique_ptr<Store> store;
};

Archive::Archive(const std::string& path, ArchiveOptions options)
    : state_(std::make_unique<State>()) {
  state_->store = detail::openSqliteStore(path, options);
}

Archive::Archive(Archive&& other) noexcept = default;
Archive& Archive::operator=(Archive&& other) noexcept = default;
Archive::~Archive() = default;

const std::string& Archive::path() const noexcept { return state_->store->path(); }

PutReport Archive::put(std::span<const Record> records) {
  std::vector<Row> rows = rowsOf(*state_->store, records, false, std::nullopt);
  if (rows.empty()) return {};
  return putRows(*state_->store, rows, false, std::nullopt);
}

PutReport Archive::putChain(std::span<const Record> records, std::optional<std::int64_t> after) {
  std::vector<Row> rows = rowsOf(*state_->store, records, true, after);
  if (rows.empty()) return {};
  return putRows(*state_->store, rows, true, after);
}

std::optional<ArchivedRecord> Archive::get(std::int64_t timeStamp) const {
  std::optional<Row> row = state_->store->find(timeStamp);
  if (!row) return std::nullopt;
  return archived(std::move(*row));
}

std::vector<Record> Archive::others(std::int64_t timeStamp) const {
  std::vector<Row> rows = state_->store->others(timeStamp);
  std::vector<Record> records;
  records.reserve(rows.size());
  for (Row& row : rows) records.push_back(detail::recordOf(std::move(row)));
  return records;
}

std::vector<ArchivedRecord> Archive::range(std::int64_t from, std::int64_t to) const {
  std::vector<ArchivedRecord> records;
  range(from, to, [&](std::span<const ArchivedRecord> part) {
    records.insert(records.end(), part.begin(), part.end());
    return true;
  });
  return records;
}

std::size_t Archive::range(
    std::int64_t from, std::int64_t to,
    const std::function<bool(std::span<const ArchivedRecord>)>& sink) const {
  return readRange(*state_->store, from, to, ReadAhead::Form::archived,
                   [&](const ReadAhead::Part& part) { return sink(part.archived); });
}

std::size_t Archive::rangeParts(std::int64_t from, std::int64_t to,
                                const std::function<bool(const ArchivedPart&)>& sink) const {
  return readRange(*state_->store, from, to, ReadAhead::Form::apart,
                   [&](const ReadAhead::Part& part) {
                     return sink(ArchivedPart{part.records, part.marks});
                   });
}

std::optional<ArchivedRecord> Archive::newest() const {
  std::optional<Row> row = state_->store->newest();
  if (!row) return std::nullopt;
  return archived(std::move(*row));
}

std::size_t Archive::size() const { return state_->store->count(); }

std::optional<std::int64_t> Archive::checkpoint(const PublicKey& key) const {
  return state_->store->checkpoint(fingerprint(key));
}

CheckpointAdvance Archive::advanceCheckpoint(const PublicKey& key, int threads) {
  Store& store = *state_->store;
  ChainChecker checker(key, checkingThreads(threads));  // throws for a negative count
  if (store.readOnly()) {
    throw ArchiveError(ArchiveError::Kind::readOnly, store.path(), "opened read-only");
  }
  const std::string print = fingerprint(key);
  const std::optional<std::int64_t> start = store.checkpoint(print);
  CheckpointAdvance result;
  result.checkpoint = start;
  // The record at the checkpoint, added first so that the next one is
  // linked to it. It checked out before, under this very key.
  bool anchored = false;
  if (start) {
    // Records are never taken out, and a put before a checkpoint lowers
    // it, so the record is there.
    if (std::optional<Row> row = store.find(*start)) {
      const Record anchor = detail::recordOf(std::move(*row));
      if (const auto flaw = checker.add(std::span(&anchor, 1))) {
        result = {std::nullopt, 0, CheckEnd::flawed, *start, flaw->flaw};
        store.write([&] { store.setCheckpoint(print, std::nullopt); });
        return result;
      }
      anchored = true;
    } else {
      result.checkpoint.reset();
    }
  }
  const std::int64_t from = anchored ? (*start == kHighest ? kHighest : *start + 1) : kLowest;
  std::optional<std::int64_t> saved = start;
  if (!(anchored && *start == kHighest)) {
    // The first part is read here, and the reading threads start on the
    // next while it is checked.
    const std::size_t size = firstPart(checkingThreads(threads));
    std::vector<Row> rows;
    store.read(from, kHighest, size, rows);
    const bool more = rows.size() == size && rows.back().stamp != kHighest;
    const std::int64_t next = more ? rows.back().stamp + 1 : kHighest;
    ReadAhead::Part part;
    part.fill(rows, ReadAhead::Form::apart);
    std::optional<ReadAhead> ahead;
    if (more) {
      ahead.emplace(store, next, kHighest, 2 * size, kCheckPart, ReadAhead::Form::apart,
                    ReadAhead::Saving{print, start});
    }
    try {
      checkParts(std::move(part), ahead ? &*ahead : nullptr, checker, !anchored, result);
    } catch (...) {
      // What was checked before the failure is kept.
      if ((ahead ? ahead->close() : start) != result.checkpoint) {
        store.write([&] { store.setCheckpoint(print, result.checkpoint); });
      }
      throw;
    }
    if (ahead) saved = ahead->close();
  }
  if (result.checkpoint != saved) {
    store.write([&] { store.setCheckpoint(print, result.checkpoint); });
  }
  return result;
}

}  // namespace Net::Beacon
