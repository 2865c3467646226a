#include "archive/checked_reading.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "archive/reading_threads.hpp"
#include "archive/row.hpp"
#include "verify/every_flaw.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// The records of a part: about a quarter of each thread's share of what
// is left, so that the last parts are small and the threads end together;
// never so few that a part costs more to hand round than it shares.
constexpr std::size_t kSmallestClaim = 32;
constexpr std::size_t kLargestClaim = 512;
// The parts each thread may have read past the one being handed on.
constexpr std::size_t kAheadEach = 3;

bool isLink(Flaw flaw) { return flaw == Flaw::brokenLink || flaw == Flaw::outOfOrder; }

// The threads and what they share: each thread, on a connection of its
// own, claims spans of stamps in order, reads them and checks them, so
// that the reading is spread over the cores as the checks are and no core
// waits for another (a few threads reading for the others fell behind
// them; checks of parts spread over all threads at once waited, each
// round, for the one thread held up); the parts checked wait by index to
// be handed on in order. A claim is a span of stamps, from just past
// the one claimed before, as long as the records expected in it would be
// at the chain's frequency: found without asking the archive, so that no
// thread reads from it while it holds the lock (counting rows there made
// the threads wait in turn, each reading pages another would read again).
// The spans cover the stamps without a gap, whatever a writer adds
// meanwhile; a span found empty moves the claims on to the next record, so
// that a long gap in the chain costs a few claims, not one a span.
class Reading {
 public:
  struct Done {
    CheckedPart part;
    std::exception_ptr error;
  };

  // `frequency` (positive) is the seconds expected between records;
  // `records`, how many there may be to read, at most.
  Reading(Store& store, std::int64_t from, std::int64_t to, const PublicKey& key,
          unsigned threads, std::int64_t frequency, std::size_t records)
      : store_(store), key_(key), to_(to), threads_(std::max(1u, threads)),
        frequency_(frequency), left_(records) {
    if (from <= to) claimFrom_ = from;
    spent_.resize(threads_);
    for (unsigned t = 0; t < threads_; ++t) {
      try {
        workers_.emplace_back([this, t] { run(t); });
      } catch (...) {
        if (workers_.empty()) throw;
        break;  // fewer threads claim the same parts
      }
    }
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  ~Reading() { stop(); }

  // The next part in order; nothing after the last.
  std::optional<Done> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.contains(taken_) || (!claimFrom_ && claimed_ == taken_); });
    const auto at = done_.find(taken_);
    if (at == done_.end()) return std::nullopt;
    Done done = std::move(at->second);
    done_.erase(at);
    ++taken_;
    changed_.notify_all();
    return done;
  }

  // A part handed on, for the threads to free: memory they allocated,
  // which the calling thread would free only slowly against their
  // allocations.
  void handBack(CheckedPart&& part) {
    {
      const std::lock_guard lock(mutex_);
      spent_[part.reader].push_back(std::move(part));
    }
    changed_.notify_all();
  }

 private:
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // The last stamp of the claim from `from`: `to_` at most.
  std::int64_t claimEnd(std::int64_t from) {
    const std::size_t records = std::clamp<std::size_t>(left_ / (4 * threads_), kSmallestClaim,
                                                        kLargestClaim);
    left_ = left_ > records ? left_ - records : 0;
    std::int64_t end = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(records), frequency_, &end) ||
        __builtin_add_overflow(from, end - 1, &end) || end > to_) {
      return to_;
    }
    return end;
  }

  // Claims spans, reads them and checks them.
  void run(std::size_t self) {
    std::exception_ptr opening;
    const std::unique_ptr<Store> reader = openReader(store_, opening);
    std::vector<Row> rows;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!spent_[self].empty()) {
        freeSpent(lock, spent_[self]);
        continue;
      }
      if (!claimFrom_) return;
      if (claimed_ >= taken_ + kAheadEach * threads_) {
        changed_.wait(lock);
        continue;
      }
      const std::size_t index = claimed_++;
      const std::int64_t from = *claimFrom_;
      const std::int64_t last = claimEnd(from);
      if (last == to_) {
        claimFrom_.reset();
      } else {
        claimFrom_ = last + 1;
      }
      if (opening) {
        done_.emplace(index, Done{{}, opening});
        claimFrom_.reset();
        changed_.notify_all();
        continue;
      }
      lock.unlock();
      Done done;
      done.part.reader = self;
      std::optional<std::int64_t> resume;  // the next record, past an empty span
      bool noneAfter = false;              // ... and there is none
      try {
        rows.clear();
        // No limit: rows a writer added meanwhile belong to this part too.
        reader->read(from, last, std::numeric_limits<std::size_t>::max(), rows);
        if (rows.empty() && last != to_) {
          const auto next = reader->after(last);
          resume = next ? std::min(next->stamp, to_) : to_;
          noneAfter = !next;
        }
        CheckedPart& part = done.part;
        part.records.reserve(rows.size());
        part.marks.reserve(rows.size());
        for (Row& row : rows) {
          part.marks.push_back(ArchivedMarks{row.joined, row.others});
          part.records.push_back(recordOf(std::move(row)));
        }
        part.flaws = everyFlaw(part.records, nullptr, key_, 1);
        std::erase_if(part.flaws, [&](const ChainFlaw& flaw) {
          return isLink(flaw.flaw) && !part.marks[flaw.index].joined;
        });
      } catch (...) {
        done.error = std::current_exception();
      }
      lock.lock();
      // Past a gap, as far as it went when the span was read: the claims
      // made meanwhile ask for nothing there.
      if (resume && claimFrom_ && *resume > *claimFrom_) claimFrom_ = *resume;
      if (noneAfter && claimFrom_) claimFrom_.reset();
      if (done.error) claimFrom_.reset();
      done_.emplace(index, std::move(done));
      changed_.notify_all();
    }
  }

  Store& store_;
  const PublicKey& key_;
  const std::int64_t to_;
  const unsigned threads_;
  const std::int64_t frequency_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::int64_t> claimFrom_;  // none once every stamp is claimed
  std::size_t left_;                       // records there may be still to claim
  std::size_t claimed_ = 0;                // parts claimed
  std::size_t taken_ = 0;                  // parts handed on
  std::map<std::size_t, Done> done_;       // read and checked, not yet handed on
  // Handed back, for the thread that read each to free; one list a thread,
  // made before any starts.
  std::vector<std::vector<CheckedPart>> spent_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::size_t checkedReading(Store& store, std::int64_t from, std::int64_t to,
                           const PublicKey& key, unsigned threads, const Record* before,
                           const std::function<bool(CheckedPart&)>& take) {
  // The first record to read, where the claims begin, and its frequency,
  // for the claims' spans.
  std::int64_t frequency = 60;
  if (from <= to) {
    std::vector<Row> first;
    store.read(from, to, 1, first);
    if (first.empty()) return 0;
    from = first.front().stamp;
    try {
      const std::int64_t given = recordOf(std::move(first.front())).frequency();
      if (given > 0) frequency = given;
    } catch (const ReadError&) {
      // The checks say what is wrong with it; the spans only steer.
    }
  }
  Reading reading(store, from, to, key, threads, frequency, store.count());
  std::optional<Record> last;  // of the parts handed on
  std::size_t handed = 0;
  while (std::optional<Reading::Done> done = reading.next()) {
    if (done->error) std::rethrow_exception(done->error);
    CheckedPart& part = done->part;
    if (part.records.empty()) continue;
    // The one link the threads could not check: to the part before.
    const Record* earlier = last ? &*last : before;
    if (earlier != nullptr && part.marks.front().joined) {
      if (const Flaw link = checkLink(*earlier, part.records.front()); isLink(link)) {
        const auto after = std::find_if(part.flaws.begin(), part.flaws.end(),
                                        [](const ChainFlaw& flaw) { return flaw.index != 0; });
        part.flaws.insert(after, ChainFlaw{0, link});
      }
    }
    last = part.records.back();
    handed += part.records.size();
    const bool more = take(part);
    reading.handBack(std::move(part));
    if (!more) break;
  }
  return handed;
}

}  // namespace Net::Beacon::detail
