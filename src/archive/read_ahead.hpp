// Reading an archive's rows ahead of their use, on threads of its own.
#ifndef BEACON_ARCHIVE_READ_AHEAD_HPP
#define BEACON_ARCHIVE_READ_AHEAD_HPP

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/reading_threads.hpp"
#include "archive/row.hpp"
#include "archive/store.hpp"
#include "beacon/archive.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// A range's records read ahead of their use, a part at a time, by kReaders
// threads, each on a connection of its own, so that whatever the caller
// does with a part overlaps the reading of the next ones. A part is
// claimed in order: its first stamp follows the last of the part claimed
// before, and its last is found by counting rows, so that the parts cover
// the stamps without a gap whatever a writer adds meanwhile. The same
// threads free the parts handed back: memory they allocated, which the
// caller's thread would free only slowly against their allocations.
//
// Each part is twice the one before, up to `largest`. At most kAhead parts
// are claimed and not yet taken, besides the one in use.
class ReadAhead {
 public:
  // How the records of a part are laid out.
  enum class Form {
    apart,     // `records` side by side, their `marks` beside them
    archived,  // `archived`, each record with its marks
  };

  struct Part {
    std::vector<Record> records;
    std::vector<ArchivedMarks> marks;
    std::vector<ArchivedRecord> archived;

    bool empty() const noexcept { return records.empty() && archived.empty(); }
    // Turns `rows` into the part's records, in `form`.
    void fill(std::vector<Row>& rows, Form form);
  };

  // Reads the stamps from `from` to `to`, in parts of `first` rows, then
  // twice as many each time up to `largest`, in `form`.
  ReadAhead(Store& store, std::int64_t from, std::int64_t to, std::size_t first,
            std::size_t largest, Form form)
      : store_(store), form_(form), claimFrom_(from), to_(to), size_(first), largest_(largest) {
    if (from > to) claimFrom_.reset();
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

  // Takes back the part used and returns the next one; empty after the
  // last. Throws what the reading threw, once the parts read before it
  // are taken.
  Part next(Part&& used) {
    handBack(std::move(used));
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

  // Takes back the part used, for the threads to free.
  void handBack(Part&& used) {
    {
      const std::lock_guard lock(mutex_);
      if (!used.empty()) spent_.push_back(std::move(used));
    }
    changed_.notify_all();
  }

  // Ends the threads.
  void close() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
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
    std::exception_ptr opening;
    const std::unique_ptr<Store> reader = openReader(store_, opening);
    std::vector<Row> rows;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!spent_.empty()) {
        freeSpent(lock, spent_);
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
      std::int64_t to = to_;
      try {
        if (opening) std::rethrow_exception(opening);
        if (const auto last = reader->stampAfter(from, size - 1); last && *last < to_) {
          to = *last;
          claimFrom_ = *last + 1;
        } else {
          to = to_;
          claimFrom_.reset();
        }
      } catch (...) {
        fail(index, std::current_exception());
        changed_.notify_all();
        continue;
      }
      size_ = std::min(2 * size_, largest_);
      lock.unlock();
      Part part;
      std::exception_ptr error;
      try {
        rows.clear();
        // No limit: rows a writer added meanwhile belong to this part too.
        reader->read(from, to, std::numeric_limits<std::size_t>::max(), rows);
        part.fill(rows, form_);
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
  const Form form_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::int64_t> claimFrom_;  // none once every stamp is claimed
  const std::int64_t to_;
  std::size_t size_;  // rows of the next claim
  const std::size_t largest_;
  std::size_t claimed_ = 0;                // parts claimed
  std::size_t taken_ = 0;                  // parts handed to the checks
  std::map<std::size_t, Part> parts_;      // read and not yet taken, by index
  std::vector<Part> spent_;
  std::optional<std::size_t> errorAt_;  // the part the first failure stands for
  std::exception_ptr error_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

inline void ReadAhead::Part::fill(std::vector<Row>& rows, Form form) {
  if (form == Form::apart) {
    records.reserve(rows.size());
    marks.reserve(rows.size());
    for (Row& row : rows) {
      marks.push_back(ArchivedMarks{row.joined, row.others});
      records.push_back(recordOf(std::move(row)));
    }
  } else {
    archived.reserve(rows.size());
    for (Row& row : rows) {
      const ArchivedMarks marked{row.joined, row.others};
      archived.push_back(ArchivedRecord{recordOf(std::move(row)), marked.joined, marked.others});
    }
  }
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_READ_AHEAD_HPP
