#include "verify/first_flaw.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// The flaw of `records[i]`: its own, else its link to the one before.
Flaw flawAt(std::span<const Record> records, std::size_t i,
            const Record* before, const PublicKey& key) {
  const Flaw own = checkRecord(records[i], key);
  if (own != Flaw::none) return own;
  const Record* earlier = i > 0 ? &records[i - 1] : before;
  return earlier != nullptr ? checkLink(*earlier, records[i]) : Flaw::none;
}

std::optional<ChainFlaw> inOrder(std::span<const Record> records,
                                 const Record* before, const PublicKey& key) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (const Flaw flaw = flawAt(records, i, before, key); flaw != Flaw::none) {
      return ChainFlaw{i, flaw};
    }
  }
  return std::nullopt;
}

// What one thread met first: a flaw, or the exception a check threw.
struct Finding {
  std::size_t index = std::numeric_limits<std::size_t>::max();  // none met
  Flaw flaw = Flaw::none;
  std::exception_ptr error;
};

// Threads claim records in rising order and each checks its claims in
// order, so every record before the first flaw is checked by someone; a
// thread stops at its own first finding, or once it passes one found
// elsewhere. The earliest finding of all is then the one a single thread
// meets.
class Search {
 public:
  Search(std::span<const Record> records, const Record* before,
         const PublicKey& key) noexcept
      : records_(records), before_(before), key_(key) {}

  void run(Finding& mine) noexcept {
    for (;;) {
      const std::size_t start = next_.fetch_add(kClaim, std::memory_order_relaxed);
      const std::size_t end = std::min(records_.size(), start + kClaim);
      for (std::size_t i = start; i < end; ++i) {
        // Only steers: a stale value costs a check, never an answer.
        if (i > first_.load(std::memory_order_relaxed)) return;
        try {
          mine.flaw = flawAt(records_, i, before_, key_);
        } catch (...) {
          mine.error = std::current_exception();
        }
        if (mine.flaw != Flaw::none || mine.error) {
          mine.index = i;
          lowerFirst(i);
          return;
        }
      }
      if (end == records_.size()) return;
    }
  }

 private:
  void lowerFirst(std::size_t i) noexcept {
    std::size_t seen = first_.load(std::memory_order_relaxed);
    while (i < seen &&
           !first_.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  }

  std::span<const Record> records_;
  const Record* before_;
  const PublicKey& key_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace

std::optional<ChainFlaw> firstFlaw(std::span<const Record> records,
                                   const Record* before, const PublicKey& key,
                                   unsigned threads) {
  const std::size_t useful =
      std::min<std::size_t>(threads, records.size() / kRecordsPerThread);
  if (useful <= 1) return inOrder(records, before, key);

  std::vector<Finding> findings;
  try {
    findings.resize(useful);
  } catch (const std::bad_alloc&) {
    return inOrder(records, before, key);
  }
  Search search(records, before, key);
  onThreads(useful, [&search, &findings](std::size_t t) { search.run(findings[t]); });

  const Finding& first = *std::min_element(
      findings.begin(), findings.end(),
      [](const Finding& a, const Finding& b) { return a.index < b.index; });
  if (first.error) std::rethrow_exception(first.error);
  if (first.flaw == Flaw::none) return std::nullopt;
  return ChainFlaw{first.index, first.flaw};
}

}  // namespace Net::Beacon::detail
