#include "verify/every_flaw.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <new>

#include "verify/record_flaws.hpp"
#include "verify/threads.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Appends the flaws of `records[i]` to `out`.
void flawsAt(std::span<const Record> records, std::size_t i, const Record* before,
             const PublicKey& key, std::vector<ChainFlaw>& out) {
  for (const Flaw own : recordFlaws(records[i], key)) {
    if (own != Flaw::none) out.push_back({i, own});
  }
  const Record* earlier = i > 0 ? &records[i - 1] : before;
  if (earlier == nullptr) return;
  const Flaw link = checkLink(*earlier, records[i]);
  if (link == Flaw::brokenLink || link == Flaw::outOfOrder) out.push_back({i, link});
}

// What one thread found in its claims, which rise, so its flaws are in
// chain order; and the exception a check threw, if any, where it did.
struct Findings {
  std::vector<ChainFlaw> flaws;
  std::size_t errorAt = kNone;
  std::exception_ptr error;
};

// Threads claim records in rising order and check every one, until one
// of them meets an exception: from then on no record after it is checked,
// since only the earliest exception is thrown, and all before it are.
class Search {
 public:
  Search(std::span<const Record> records, const Record* before, const PublicKey& key) noexcept
      : records_(records), before_(before), key_(key) {}

  void run(Findings& mine) noexcept {
    for (;;) {
      const std::size_t start = next_.fetch_add(kClaim, std::memory_order_relaxed);
      if (start >= records_.size()) return;
      const std::size_t end = std::min(records_.size(), start + kClaim);
      for (std::size_t i = start; i < end; ++i) {
        // Only steers: a stale value costs a check, never an answer.
        if (i > stopAt_.load(std::memory_order_relaxed)) return;
        try {
          flawsAt(records_, i, before_, key_, mine.flaws);
        } catch (...) {
          mine.error = std::current_exception();
          mine.errorAt = i;
          lowerStop(i);
          return;
        }
      }
    }
  }

 private:
  void lowerStop(std::size_t i) noexcept {
    std::size_t seen = stopAt_.load(std::memory_order_relaxed);
    while (i < seen && !stopAt_.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  }

  std::span<const Record> records_;
  const Record* before_;
  const PublicKey& key_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> stopAt_{kNone};
};

std::vector<ChainFlaw> inOrder(std::span<const Record> records, const Record* before,
                               const PublicKey& key) {
  std::vector<ChainFlaw> flaws;
  for (std::size_t i = 0; i < records.size(); ++i) flawsAt(records, i, before, key, flaws);
  return flaws;
}

}  // namespace

std::vector<ChainFlaw> everyFlaw(std::span<const Record> records, const Record* before,
                                 const PublicKey& key, unsigned threads) {
  const std::size_t useful = std::min<std::size_t>(threads, records.size() / kRecordsPerThread);
  if (useful <= 1) return inOrder(records, before, key);

  std::vector<Findings> findings;
  try {
    findings.resize(useful);
  } catch (const std::bad_alloc&) {
    return inOrder(records, before, key);
  }
  Search search(records, before, key);
  onThreads(useful, [&search, &findings](std::size_t t) { search.run(findings[t]); });

  const Findings& earliest = *std::min_element(
      findings.begin(), findings.end(),
      [](const Findings& a, const Findings& b) { return a.errorAt < b.errorAt; });
  if (earliest.error) std::rethrow_exception(earliest.error);
  std::vector<ChainFlaw> flaws;
  for (const Findings& f : findings) flaws.insert(flaws.end(), f.flaws.begin(), f.flaws.end());
  // Each record was checked by one thread, which kept its flaws in order.
  std::stable_sort(flaws.begin(), flaws.end(),
                   [](const ChainFlaw& a, const ChainFlaw& b) { return a.index < b.index; });
  return flaws;
}

}  // namespace Net::Beacon::detail
