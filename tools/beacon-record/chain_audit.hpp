// beacon-record: the checking of audit and sync, a walk's records taken in
// chain order, each flaw printed as a line when found.
#ifndef BEACON_RECORD_CHAIN_AUDIT_HPP
#define BEACON_RECORD_CHAIN_AUDIT_HPP

#include <cstddef>
#include <optional>
#include <span>

#include "beacon/verify.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

// Tallies the records taken in `summary`, checks them, with their links,
// against the key (with none, checks nothing and counts no flaw), and
// prints every flaw, a line each, wiping `progress` first. Stops taking
// at the flaw summary.maxFlaws allows.
class ChainAudit {
 public:
  ChainAudit(std::optional<Net::Beacon::PublicKey> key, const Output& output,
             WalkSummary& summary, Progress& progress);

  // Takes `part`, which follows the records taken before (or `linkFrom`),
  // checking it unless `trusted` (records an archive's checkpoint has
  // checked already). Returns false once as many flaws as --max-flaws
  // allows are found: the records after that flaw's are not taken.
  bool take(std::span<const Net::Beacon::Record> part, bool trusted = false);

  // Takes `part` with its flaws found already (indexes within `part`, in
  // chain order), checking nothing; as take, it returns false once enough.
  bool takeChecked(std::span<const Net::Beacon::Record> part,
                   std::span<const Net::Beacon::ChainFlaw> flaws);

  // Makes `before`, a record not taken (the archive's newest, from which a
  // sync goes on), the one the next record taken is linked to.
  void linkFrom(const Net::Beacon::Record& before);

  // Links the next record taken to none: records may be missing before it.
  void unlink() {
    before_.reset();
    checker_.reset();
  }

  bool enough() const { return enough_; }

 private:
  // Tallies `part` and writes the lines of `flaws`, whose indexes count
  // from the walk's record `base`.
  bool report(std::span<const Net::Beacon::Record> part,
              std::span<const Net::Beacon::ChainFlaw> flaws, std::size_t base);

  std::optional<Net::Beacon::ChainChecker> checker_;
  std::optional<Net::Beacon::PublicKey> key_;
  // The record the next one checked links to, when the checker does not
  // have it: one trusted, or one before the walk.
  std::optional<Net::Beacon::Record> before_;
  std::size_t base_ = 0;  // the walk's index of the checker's first record
  const Output& output_;
  WalkSummary& summary_;
  Progress& progress_;
  bool enough_ = false;
};

// The exit code of an audit or a sync that ended as `summary` says, and
// its message: flaws first (exit 6, even when the walk then failed or was
// stopped), then a walk that failed (3) or was stopped (10), then a range
// that held no record (1).
int auditExit(const WalkSummary& summary);

}  // namespace beacon_record

#endif  // BEACON_RECORD_CHAIN_AUDIT_HPP
