/*
 * Checks a chain that arrives in pieces: each call passes its records, with the last record of the
 * call before, to firstFlaw or everyFlaw, then keeps its own last record and adds to a running
 * count, so a link across two calls is checked too. Empty input changes nothing.
 */
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "beacon/verify.hpp"
#include "verify/every_flaw.hpp"
#include "verify/first_flaw.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

unsigned threadCount(int threads) {
  if (threads < 0) {
    throw std::invalid_argument("beacon: a ChainChecker needs 0 threads or more");
  }
  if (threads > 0) return static_cast<unsigned>(threads);
  return std::max(1u, std::thread::hardware_concurrency());  // 0: unknown
}

}  // namespace

ChainChecker::ChainChecker(PublicKey key, int threads)
    : key_(std::move(key)), threads_(threadCount(threads)) {}

std::optional<ChainFlaw> ChainChecker::add(std::span<const Record> records) {
  if (records.empty()) return std::nullopt;
  std::optional<ChainFlaw> flaw = detail::firstFlaw(
      records, last_ ? &*last_ : nullptr, key_, threads_);
  // Copied before anything changes, so that running out of memory here
  // leaves the checker as it was.
  Record last = records.back();
  last_ = std::move(last);
  // The search counts from the start of `records`; count_ still holds only the records of earlier
  // calls here, so it must grow after this: with 100 before, index 3 becomes 103.
  if (flaw) flaw->index += count_;
  count_ += records.size();
  return flaw;
}

std::vector<ChainFlaw> ChainChecker::addAll(std::span<const Record> records) {
  if (records.empty()) return {};
  std::vector<ChainFlaw> flaws = detail::everyFlaw(
      records, last_ ? &*last_ : nullptr, key_, threads_);
  Record last = records.back();  // before anything changes, as in add
  last_ = std::move(last);
  for (ChainFlaw& flaw : flaws) flaw.index += count_;
  count_ += records.size();
  return flaws;
}

std::optional<ChainFlaw> checkChain(std::span<const Record> records,
                                    const PublicKey& key) {
  return ChainChecker(key, 1).add(records);
}

}  // namespace Net::Beacon
