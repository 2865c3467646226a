// audit --archive FILE --key KEY.pem [--offline] [--recheck] FROM TO:
// audit's checks, of the records the archive holds and of those it lacks,
// fetched and stored.
#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "archive_reading.hpp"
#include "beacon/beacon.hpp"
#include "chain_audit.hpp"
#include "commands.hpp"
#include "interruption.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "service.hpp"
#include "stamp_text.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

using namespace Net::Beacon;

// First the key's checkpoint is moved on as far as the archive's stretch
// checks out. Then the archive is read a part at a time, as it holds the
// range: a record joined to the one before follows it in the service's
// chain, so that no record lies between. The records up to the checkpoint
// are trusted (tallied, not checked again) unless --recheck; the others
// are checked as audit checks. Where a record is not joined (records of
// the service may be missing before it), and past the archive's last one,
// the missing records are fetched, stored and checked as they come;
// --offline fetches nothing, and checks on past such a break without the
// link across it.
int auditArchive(const ArchiveAudit& asked, const CommandLine& line, const Output& output) {
  const Interruption interruption;  // before the library's threads and the stand-in's process
  // Offline, the file is read as it is: an archive that is not there, or
  // no archive, is refused before anything is made. Checked again whole,
  // nothing is written to it either.
  ArchiveOptions readOnly;
  readOnly.readOnly = true;
  if (asked.offline && !asked.recheck) (void)Archive(asked.path, readOnly);
  Archive archive = asked.offline && asked.recheck ? Archive(asked.path, readOnly)
                                                   : Archive(asked.path);
  // The archive checks its own stretch on from the checkpoint, reading and
  // checking at once, and keeps how far it got: a later audit trusts it.
  std::optional<std::int64_t> checkpoint;
  if (!asked.recheck) {
    try {
      checkpoint = archive.advanceCheckpoint(asked.key).checkpoint;
    } catch (const ArchiveError& e) {
      // Offline, a file that cannot be written is still read, trusted as
      // far as its checkpoint already is.
      if (!asked.offline || e.kind() != ArchiveError::Kind::readOnly) throw;
      checkpoint = archive.checkpoint(asked.key);
    }
  }
  std::optional<Service> service;
  std::optional<Client> client;
  if (!asked.offline) {
    service.emplace(line.options);
    client.emplace(service->client());
  }

  const auto started = std::chrono::steady_clock::now();
  WalkSummary summary;
  summary.askedFrom = asked.from;
  summary.askedTo = asked.to;
  summary.maxFlaws = asked.maxFlaws;
  summary.breaks = 0;
  if (!asked.offline) summary.stored = 0;
  bool going = true;
  {
    Progress progress(asked.to, started);
    ChainAudit chainAudit(asked.key, output, summary, progress);
    std::optional<std::int64_t> last;  // the stamp of the last record taken
    // Fetches, stores and checks the records after `last` (from FROM, with
    // none) up to `to`; false when the walk did not reach it.
    const auto fetch = [&](std::int64_t to) {
      std::optional<std::int64_t> after = last;
      const std::int64_t from = last ? *last + 1 : asked.from;
      const bool reached = walk(*client, from, to, summary,
                                [&](std::span<const Record> part) {
                                  storeWalked(archive, part, after, summary);
                                  const bool more = chainAudit.take(part);
                                  last = readableTimeStamp(part.back());
                                  return more;
                                },
                                interruption.token());
      return reached;
    };
    // Records alike in trust are taken together, where they lie in the part
    // read: from `runFrom` up to the one at hand.
    bool runTrusted = false;
    const auto flush = [&](std::span<const Record> run) {
      if (run.empty()) return true;
      const bool more = chainAudit.take(run, runTrusted);
      last = readableTimeStamp(run.back());
      if (!more) summary.ended = Ended::maxFlaws;
      return more;
    };
    bool first = true;
    // How the walk over the archive ended, when it went to its end.
    const auto finish = [&] {
      if (!going) return;
      if (archiveReaches(archive, last, asked.to)) {
        summary.ended = Ended::to;
      } else if (asked.offline) {
        summary.ended = Ended::archiveEnd;
      } else {
        fetch(asked.to);
      }
    };
    keepingArchiveFailure(summary, [&] {
      if (asked.offline && asked.recheck) {
        // Nothing to fetch, nothing trusted: the archive reads and checks
        // on every core at once, a break's link left unchecked.
        archive.checkRange(asked.from, asked.to, asked.key, 0,
                           [&](const ArchivedPart& part, std::span<const ChainFlaw> flaws) {
                             if (interruption.token().stop_requested()) {
                               summary.ended = Ended::interrupted;
                               return going = false;
                             }
                             for (std::size_t i = 0; i < part.records.size(); ++i) {
                               const bool opening = first && part.records[i].timeStamp() == asked.from;
                               if (!part.marks[i].joined && !opening) ++*summary.breaks;
                               first = false;
                             }
                             going = chainAudit.takeChecked(part.records, flaws);
                             if (!going) summary.ended = Ended::maxFlaws;
                             last = readableTimeStamp(part.records.back());
                             return going;
                           });
        return finish();
      }
      archive.rangeParts(asked.from, asked.to, [&](const ArchivedPart& part) {
        if (interruption.token().stop_requested()) {
          summary.ended = Ended::interrupted;
          return going = false;
        }
        const std::span<const Record> records = part.records;
        std::size_t runFrom = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
          const std::int64_t stamp = records[i].timeStamp();
          const bool held = part.marks[i].joined || (first && stamp == asked.from);
          first = false;
          if (last && stamp <= *last) {  // fetched already, filling a break
            runFrom = i + 1;
            continue;
          }
          if (!held) {
            ++*summary.breaks;
            if (!flush(records.subspan(runFrom, i - runFrom))) return going = false;
            runFrom = i;
            if (asked.offline) {
              chainAudit.unlink();  // its link is no flaw: the records between are missing
            } else if (!fetch(stamp)) {
              // The service has nothing more before a record the archive
              // holds: that record is checked on its own, as offline, and
              // the audit goes on through the archive.
              if (summary.ended != Ended::chainEnd) return going = false;
              chainAudit.unlink();
            }
            if (last && stamp <= *last) {  // the walk brought it
              runFrom = i + 1;
              continue;
            }
          }
          const bool trusted = checkpoint && stamp <= *checkpoint;
          if (trusted != runTrusted) {
            if (!flush(records.subspan(runFrom, i - runFrom))) return going = false;
            runFrom = i;
          }
          runTrusted = trusted;
        }
        return going = flush(records.subspan(runFrom));
      });
      finish();
    });
  }
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (interruption.cause() == Interruption::Cause::outputClosed) {
    throw OutputError("cannot write standard output: its reader has gone");
  }
  writeOut(summaryLine(summary, output.json()) + '\n');
  return auditExit(summary);
}

}  // namespace beacon_record
