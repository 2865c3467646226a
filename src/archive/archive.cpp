#include "beacon/archive.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "archive/row.hpp"
#include "archive/sqlite_store.hpp"
#include "archive/store.hpp"

namespace Net::Beacon {

namespace {

using detail::Row;
using detail::Store;

// How many other records a stamp keeps; more are only counted, so that a
// service answering a new way each time cannot fill the disk.
constexpr std::size_t kKeptOthers = 8;

// Rows a range read takes at a time: about a megabyte of records.
constexpr std::size_t kPart = 1024;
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

// Records read ahead of the checking, a part at a time, by kReaders
// threads, each on a connection of its own, so that reading and turning
// rows into records overlap the checks and keep ahead of them (one reader
// alone, slowed by the checks beside it, does not). A part is claimed in
// order: its first stamp follows the last of the part claimed before, and
// its last is found by counting rows, so that the parts cover the stamps
// without a gap whatever a writer adds meanwhile.
//
// The same threads save the checkpoint as the checks reach it, on the
// archive's own connection (which nothing else uses meanwhile), and free
// the parts checked: memory they allocated, which the checking thread
// would free only slowly against their allocations.
//
// The first part is just large enough to keep every checking thread busy,
// so that the checks start soon; each one after is twice the one before,
// up to kCheckPart, so that few `add`s share the checks out. At most
// kAhead parts are claimed and not yet taken, besides the one being
// checked.
class ReadAhead {
 public:
  struct Part {
    std::vector<Record> records;
    std::vector<bool> joined;
    std::vector<std::size_t> others;
  };

  // Reads from `from`; `saved` is the checkpoint kept under `key` now.
  ReadAhead(Store& store, std::int64_t from, std::size_t first, std::string key,
            std::optional<std::int64_t> saved)
      : store_(store), key_(std::move(key)), claimFrom_(from), size_(first), saved_(saved),
        progress_(saved) {
    for (std::size_t t = 0; t < kReaders; ++t) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (...) {
        if (threads_.empty()) {
          close();
          throw;
        }
        break;  // fewer readers read the same parts
      }
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { close(); }

  // Takes back the part checked, with the checkpoint the checks reached,
  // and returns the next part; empty after the last. Throws what the
  // reading or a saving threw, once the parts read before it are taken.
  Part next(Part&& checked, std::optional<std::int64_t> progress) {
    handBack(std::move(checked), progress);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return (errorAt_ && *errorAt_ <= taken_) || parts_.contains(taken_) ||
             (!claimFrom_ && claimed_ == taken_);
    });
    if (errorAt_ && *errorAt_ <= taken_) std::rethrow_exception(error_);
    const auto at = parts_.find(taken_);
    if (at == parts_.end()) return {};
    Part part = std::move(at->second);
    parts_.erase(at);
    ++taken_;
    changed_.notify_all();
    return part;
  }

  // Takes back the part checked, with the checkpoint the checks reached.
  void handBack(Part&& checked, std::optional<std::int64_t> progress) {
    {
      const std::lock_guard lock(mutex_);
      if (!checked.records.empty()) spent_.push_back(std::move(checked));
      progress_ = progress;
    }
    changed_.notify_all();
  }

  // Ends the threads and returns the checkpoint last saved.
  std::optional<std::int64_t> close() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    return saved_;
  }

 private:
  static constexpr std::size_t kReaders = 2;
  static constexpr std::size_t kAhead = kReaders + 1;

  void fail(std::size_t at, std::exception_ptr error) {
    if (!errorAt_ || at < *errorAt_) {
      errorAt_ = at;
      error_ = std::move(error);
    }
    claimFrom_.reset();
  }

  void run() {
    std::unique_ptr<Store> reader;
    std::exception_ptr opening;
    try {
      reader = store_.reader();
    } catch (...) {
      opening = std::current_exception();
    }
    std::vector<Row> rows;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!spent_.empty()) {
        std::vector<Part> spent = std::move(spent_);
        spent_.clear();
        lock.unlock();
        spent.clear();
        lock.lock();
        continue;
      }
      if (progress_ != saved_ && !saving_) {
        const std::optional<std::int64_t> progress = progress_;
        saving_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
          store_.write([&] { store_.setCheckpoint(key_, progress); });
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
        saving_ = false;
        if (error) {
          fail(taken_, error);
          progress_ = saved_;  // not tried again
        } else {
          saved_ = progress;
        }
        changed_.notify_all();
        continue;
      }
      if (!claimFrom_ || claimed_ >= taken_ + kAhead) {
        changed_.wait(lock);
        continue;
      }
      // A claim: the stamps from claimFrom_ up to the size_-th row's.
      const std::size_t index = claimed_++;
      const std::int64_t from = *claimFrom_;
      const std::size_t size = size_;
      std::int64_t to = kHighest;
      try {
        if (opening) std::rethrow_exception(opening);
        if (const auto last = reader->stampAfter(from, size - 1); last && *last != kHighest) {
          to = *last;
          claimFrom_ = *last + 1;
        } else {
          claimFrom_.reset();
        }
      } catch (...) {
        fail(index, std::current_exception());
        changed_.notify_all();
        continue;
      }
      size_ = std::min(2 * size_, kCheckPart);
      lock.unlock();
      Part part;
      std::exception_ptr error;
      try {
        rows.clear();
        // No limit: rows a writer added meanwhile belong to this part too.
        reader->read(from, to, std::numeric_limits<std::size_t>::max(), rows);
        part.records.reserve(rows.size());
        part.joined.reserve(rows.size());
        part.others.reserve(rows.size());
        for (Row& row : rows) {
          part.joined.push_back(row.joined);
          part.others.push_back(row.others);
          part.records.push_back(detail::recordOf(std::move(row)));
        }
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        fail(index, error);
      } else {
        parts_.emplace(index, std::move(part));
      }
      changed_.notify_all();
    }
  }

  Store& store_;
  const std::string key_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::int64_t> claimFrom_;  // none once every stamp is claimed
  std::size_t size_;                       // rows of the next claim
  std::size_t claimed_ = 0;                // parts claimed
  std::size_t taken_ = 0;                  // parts handed to the checks
  std::map<std::size_t, Part> parts_;      // read and not yet taken, by index
  std::vector<Part> spent_;
  std::optional<std::int64_t> saved_;
  std::optional<std::int64_t> progress_;
  bool saving_ = false;
  std::optional<std::size_t> errorAt_;  // the part the first failure stands for
  std::exception_ptr error_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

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

// Checks the parts `ahead` reads, into `result`, as advanceCheckpoint says;
// `first` when the first part begins with the oldest record.
void checkParts(ReadAhead& ahead, ChainChecker& checker, bool first, CheckpointAdvance& result) {
  ReadAhead::Part part;
  while (true) {
    part = ahead.next(std::move(part), result.checkpoint);
    if (part.records.empty()) return;
    // The records up to the first that ends a stretch or has others.
    std::size_t n = 0;
    for (; n < part.records.size(); ++n) {
      if (!part.joined[n] && !first) {
        result.end = CheckEnd::unjoined;
        break;
      }
      if (part.others[n] != 0) {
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
      break;
    }
    result.checked += n;
    if (n > 0) result.checkpoint = part.records[n - 1].timeStamp();
    if (n < part.records.size()) {
      result.stoppedAt = part.records[n].timeStamp();
      break;
    }
  }
  ahead.handBack(std::move(part), result.checkpoint);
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
  std::size_t handed = 0;
  std::vector<Row> rows;
  std::vector<ArchivedRecord> part;
  for (std::int64_t next = from; next <= to;) {
    rows.clear();
    state_->store->read(next, to, kPart, rows);
    if (rows.empty()) break;
    const std::int64_t last = rows.back().stamp;
    part.clear();
    for (Row& row : rows) part.push_back(archived(std::move(row)));
    handed += part.size();
    if (!sink(part) || last == kHighest) break;
    next = last + 1;
  }
  return handed;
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
    ReadAhead ahead(store, from, firstPart(checkingThreads(threads)), print, start);
    try {
      checkParts(ahead, checker, !anchored, result);
    } catch (...) {
      // What was checked before the failure is kept.
      if (ahead.close() != result.checkpoint) {
        store.write([&] { store.setCheckpoint(print, result.checkpoint); });
      }
      throw;
    }
    saved = ahead.close();
  }
  if (result.checkpoint != saved) {
    store.write([&] { store.setCheckpoint(print, result.checkpoint); });
  }
  return result;
}

}  // namespace Net::Beacon
