/*
 * Takes a walk's records part by part, in chain order, and turns them into tally counts, flaw
 * lines and progress updates. Parts to be checked go through a checker that carries the link from
 * one part to the next. Parts that are trusted, or come with their flaws, drop that checker and
 * leave their last record behind, to which the next checked part is linked by hand. Both ways end
 * in one shared step, which counts the flaws in the caller's summary and stops at the limit. When
 * the walk is over, that summary decides the exit code and its message.
 */
#include "chain_audit.hpp"

#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "messages.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// The line of one flaw of the record at `index` (from 0) of the walk.
std::string flawLine(const Output& output, Flaw flaw, std::size_t index, const Record& record) {
  const std::optional<std::int64_t> stamp = readableTimeStamp(record);
  if (output.json()) {
    return "{\"type\":\"flaw\",\"flaw\":\"" + std::string(flawName(flaw)) +
           "\",\"timeStamp\":" + jsonNumber(stamp) + ",\"record\":" + std::to_string(index + 1) +
           "}\n";
  }
  return "flaw at " + (stamp ? stampWithUtc(*stamp) : std::string("?")) + ", record " +
         std::to_string(index + 1) + ": " + std::string(describe(flaw)) + '\n';
}

}  // namespace

ChainAudit::ChainAudit(std::optional<PublicKey> key, const Output& output, WalkSummary& summary,
                       Progress& progress)
    : key_(std::move(key)), output_(output), summary_(summary), progress_(progress) {
  // `report` counts through this optional, so it must hold a value before the first flaw;
  // `auditExit` reads an unset one as 0.
  if (key_) summary_.flaws = 0;
}

void ChainAudit::linkFrom(const Record& before) {
  before_ = before;
  checker_.reset();
}

bool ChainAudit::take(std::span<const Record> part, bool trusted) {
  // front() and back() below need a record, so an empty part returns here and says just whether
  // the walk may go on.
  if (part.empty() || enough_) return !enough_;
  std::vector<ChainFlaw> flaws;
  if (key_ && !trusted) {
    if (!checker_) {
      // A fresh checker for each run of records checked, its indexes
      // counted from the walk's `base_`; its first record is linked to the
      // one before by hand, after that record's own flaws.
      checker_.emplace(*key_, 0);
      // Read before `report` tallies the part, so it is the index of the part's first record;
      // later parts of the same run keep it.
      base_ = summary_.tally.records;
      flaws = checker_->addAll(part);
      if (before_) {
        const Flaw link = checkLink(*before_, part.front());
        if (link != Flaw::none) {
          // `report` goes through the flaws once, so they must stay in order of index: with flaws
          // at 0, 0 and 3, the link's goes in third.
          auto at = flaws.begin();
          while (at != flaws.end() && at->index == 0) ++at;
          flaws.insert(at, ChainFlaw{0, link});
        }
      }
    } else {
      flaws = checker_->addAll(part);
    }
  } else {
    // A checker kept over records it has not seen would link across the gap; `before_` carries the
    // link on instead.
    checker_.reset();
  }
  before_ = part.back();
  return report(part, flaws, base_);
}

bool ChainAudit::takeChecked(std::span<const Record> part, std::span<const ChainFlaw> flaws) {
  if (part.empty() || enough_) return !enough_;
  checker_.reset();
  before_ = part.back();
  // These indexes start at the part itself, hence the tally so far as their base and not `base_`.
  return report(part, flaws, summary_.tally.records);
}

// Walks records and flaws side by side, so the flaws must be in order of index. With `base` 100, a
// flaw of index 5 belongs to the record of index 105, printed as record 106.
bool ChainAudit::report(std::span<const Record> part, std::span<const ChainFlaw> flaws,
                        std::size_t base) {
  auto next = flaws.begin();
  std::string lines;
  const Record* taken = nullptr;
  for (const Record& record : part) {
    const std::size_t index = summary_.tally.records;
    summary_.tally.take(record);
    taken = &record;
    for (; next != flaws.end() && base + next->index == index && !enough_; ++next) {
      lines += flawLine(output_, next->flaw, index, record);
      // The flaw that reaches the limit is still printed and its record tallied; with a limit of
      // 3, a fourth flaw of the same record is left out.
      enough_ = ++*summary_.flaws == summary_.maxFlaws;
    }
    if (enough_) break;
  }
  if (!lines.empty()) {
    progress_.wipe();  // lest the flaws be written over the progress line
    writeOut(lines);
  }
  if (taken) progress_.update(summary_.tally.records, *taken);
  return !enough_;
}

int auditExit(const WalkSummary& summary) {
  const std::size_t flawed = summary.flaws.value_or(0);
  if (flawed > 0) {
    std::string message = counted(flawed, "flaw") + " in " +
                          counted(summary.tally.records, "record");
    if (summary.ended == Ended::maxFlaws) message += ", the most --max-flaws allows";
    if (summary.ended == Ended::failure) message += ", and " + failureText(summary);
    if (summary.ended == Ended::interrupted) message += ", and then interrupted";
    if (summary.ended == Ended::archiveFailure) message += ", and then the archive failed";
    return fail(kFlaw, message);
  }
  if (summary.ended == Ended::failure) return fail(kFetchError, failureText(summary));
  if (summary.ended == Ended::archiveFailure) {
    // `failure` is read untested, so whoever sets Ended::archiveFailure must fill it in. The 8
    // below is the length of the prefix and must change with it.
    std::string_view what = summary.failure->description;
    if (what.starts_with("beacon: ")) what.remove_prefix(8);
    return fail(kArchive, std::string(what) + " (" + summary.failure->kind + ")");
  }
  if (summary.ended == Ended::interrupted) {
    return fail(kInterrupted, "interrupted after " + counted(summary.tally.records, "record"));
  }
  // Comes last, so that a walk that failed or was stopped before its first record is not reported
  // as an empty range.
  if (summary.tally.records == 0) {
    return fail(kAbsent, "no record from " + stampWithUtc(summary.askedFrom) + " to " +
                             stampWithUtc(summary.askedTo));
  }
  return kOk;
}

}  // namespace beacon_record
