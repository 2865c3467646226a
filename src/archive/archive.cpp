#include "beacon/archive.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "archive/checked_reading.hpp"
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
// Records checked between two saves of the checkpoint as it moves on.
constexpr std::size_t kSaveEvery = 8192;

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

// The checking threads for `threads` asked for: one a hardware thread for 0.
unsigned workersFor(int threads) {
  if (threads < 0) throw std::invalid_argument("beacon: a check of an archive needs 0 threads or more");
  if (threads > 0) return static_cast<unsigned>(threads);
  return std::max(1u, std::thread::hardware_concurrency());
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
  ReadAhead ahead(store, last + 1, to, kPart, kRangePart, form);
  if (!hand(part)) return handed;
  ReadAhead::Part read = std::move(part);
  while (true) {
    read = ahead.next(std::move(read));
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

std::size_t Archive::checkRange(
    std::int64_t from, std::int64_t to, const PublicKey& key, int threads,
    const std::function<bool(const ArchivedPart&, std::span<const ChainFlaw>)>& sink) const {
  return detail::checkedReading(*state_->store, from, to, key, workersFor(threads), nullptr,
                                [&](detail::CheckedPart& part) {
                                  return sink(ArchivedPart{part.records, part.marks}, part.flaws);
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
  const unsigned workers = workersFor(threads);
  Store& store = *state_->store;
  if (store.readOnly()) {
    throw ArchiveError(ArchiveError::Kind::readOnly, store.path(), "opened read-only");
  }
  const std::string print = fingerprint(key);
  const std::optional<std::int64_t> start = store.checkpoint(print);
  CheckpointAdvance result;
  result.checkpoint = start;
  // The record at the checkpoint, checked first, and the next one linked
  // to it. It checked out before, under this very key.
  std::optional<Record> anchor;
  if (start) {
    // Records are never taken out, and a put before a checkpoint lowers
    // it, so the record is there.
    if (std::optional<Row> row = store.find(*start)) {
      anchor = detail::recordOf(std::move(*row));
      if (const Flaw flaw = checkRecord(*anchor, key); flaw != Flaw::none) {
        result = {std::nullopt, 0, CheckEnd::flawed, *start, flaw};
        store.write([&] { store.setCheckpoint(print, std::nullopt); });
        return result;
      }
    } else {
      result.checkpoint.reset();
    }
  }
  std::optional<std::int64_t> saved = start;
  const auto save = [&] {
    if (result.checkpoint == saved) return;
    store.write([&] { store.setCheckpoint(print, result.checkpoint); });
    saved = result.checkpoint;
  };
  if (anchor && *start == kHighest) return result;
  const std::int64_t from = anchor ? *start + 1 : kLowest;
  bool first = !anchor;  // the oldest record is linked to nothing
  std::size_t unsaved = 0;
  try {
    detail::checkedReading(
        store, from, kHighest, key, workers, anchor ? &*anchor : nullptr,
        [&](detail::CheckedPart& part) {
          // The records up to the first that ends a stretch, has others or
          // a flaw.
          auto flaw = part.flaws.begin();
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
            if (flaw != part.flaws.end() && flaw->index == n) {
              result.end = CheckEnd::flawed;
              result.flaw = flaw->flaw;
              break;
            }
            first = false;
          }
          result.checked += n;
          if (n > 0) result.checkpoint = part.records[n - 1].timeStamp();
          if (n < part.records.size()) {
            result.stoppedAt = part.records[n].timeStamp();
            return false;
          }
          // Kept as the checks go, so that a run cut short keeps them.
          if ((unsaved += n) >= kSaveEvery) {
            save();
            unsaved = 0;
          }
          return true;
        });
  } catch (...) {
    save();  // what was checked before the failure is kept
    throw;
  }
  save();
  return result;
}

}  // namespace Net::Beacon
