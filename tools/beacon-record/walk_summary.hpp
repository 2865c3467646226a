// beacon-record: the walks of range and audit, and the summary each ends
// with: how the walk ended, the range asked, and what it found, counted as
// its records arrive.
#ifndef BEACON_RECORD_WALK_SUMMARY_HPP
#define BEACON_RECORD_WALK_SUMMARY_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "beacon/client.hpp"

namespace beacon_record {

// How a walk ended; the JSON summary's "ended" is the enumerator's name.
enum class Ended {
  to,        // it reached TO
  chainEnd,  // the service has no next record
  failure,   // an exchange failed (after its retries)
  maxFlaws,  // audit found as many flaws as --max-flaws allows
  interrupted,  // SIGINT or SIGTERM stopped it
  archiveEnd,   // read from an archive only: it holds no more of the range
  archiveFailure,  // the archive failed (ArchiveError): full, busy, ...
};

// What a walk found, counted a record at a time in chain order.
struct Tally {
  std::size_t records = 0;
  // The stamps of the first and last records; none when one does not read.
  std::optional<std::int64_t> first, last;
  // Records with status 2 (a gap before them), and the stamps missing by
  // the frequency: k - 1 for each step from one record to the next that
  // is k > 1 times the earlier one's frequency. A step of any other
  // length, or next to a stamp or frequency that does not read, counts
  // none, as no whole number of records fits it.
  std::uint64_t gaps = 0;
  std::uint64_t missingStamps = 0;
  // Whether the last record is stamped at or before the one before it, as
  // a walk keeps the record that ends it so.
  bool lastOutOfOrder = false;

  void take(const Net::Beacon::Record& record);

 private:
  std::optional<std::int64_t> frequency_;  // of the last record, when it reads
};

// Why a walk failed: its FetchError's kind, HTTP status and text.
struct Failure {
  std::string kind;
  int httpStatus = 0;  // 0: none
  std::string description;
};

struct WalkSummary {
  Ended ended = Ended::to;
  std::int64_t askedFrom = 0, askedTo = 0;
  Tally tally;
  std::optional<std::size_t> flaws;  // audit's count; range checks nothing
  std::size_t maxFlaws = 0;          // audit's --max-flaws; 0 for none
  std::optional<Failure> failure;    // with Ended::failure and archiveFailure
  // Read from an archive: the records in the range not joined to the one
  // before, where records of the service may be missing from it.
  std::optional<std::size_t> breaks;
  // Written to an archive (sync, audit --archive): the records it did not
  // hold before.
  std::optional<std::size_t> stored;
  double seconds = 0;
};

using Sink = std::function<bool(std::span<const Net::Beacon::Record>)>;

// Walks `client`'s chain from summary.askedFrom to summary.askedTo,
// handing each part to `sink` (false: stop, for maxFlaws), and sets
// summary.ended. A failed exchange ends the walk as a failure, kept in
// summary.failure; what `sink` throws goes on.
void walk(const Net::Beacon::Client& client, WalkSummary& summary, const Sink& sink);

// The same walk from `from` to `to` (part of the range asked), which a
// stop on `stop` ends as Ended::interrupted. Returns whether it reached
// `to`; otherwise summary.ended says why not.
bool walk(const Net::Beacon::Client& client, std::int64_t from, std::int64_t to,
          WalkSummary& summary, const Sink& sink, std::stop_token stop);

// The summary as one line without its line break: the JSON object, "type"
// "summary", or the text.
std::string summaryLine(const WalkSummary& summary, bool json);

// "the walk failed after STAMP: fetch failed (KIND): TEXT", for messages.
std::string failureText(const WalkSummary& summary);

// `n` and the word, plural unless n is 1: "1 flaw", "3 flaws".
std::string counted(std::uint64_t n, const std::string& word);

}  // namespace beacon_record

#endif  // BEACON_RECORD_WALK_SUMMARY_HPP
