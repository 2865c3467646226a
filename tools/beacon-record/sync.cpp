// sync --archive FILE [--key KEY.pem] [--from TS]: walks the chain from
// the archive's newest record (or TS, into a new archive) to the service's
// newest, storing each part as it arrives; then a summary as audit's.
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "archive_reading.hpp"
#include "beacon/beacon.hpp"
#include "chain_audit.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "interruption.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "service.hpp"
#include "stamp_text.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

using namespace Net::Beacon;

// Each part is stored in one transaction as it arrives, joined to the one
// before, so that a sync killed at any moment keeps every part it stored
// and the next one goes on from there. Records that do not check out are
// stored all the same (the archive keeps what the service said; its
// checkpoint will not pass them), and each is reported as audit reports
// it, ending with exit 6.
int sync(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  words.expectOperands(0, "operands");
  if (!words.has("--archive")) throw UsageError("sync needs --archive FILE");
  const std::string& path = words.values("--archive")[0];
  std::optional<std::int64_t> from;
  if (words.has("--from")) from = timeArgument("--from", words.values("--from")[0]);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);

  // Asked before the archive is made, lest a mistyped sync leave one.
  if (!from && !std::filesystem::exists(path)) {
    throw UsageError("sync into a new archive needs --from TS");
  }
  const Interruption interruption;  // before the library's threads and the stand-in's process
  Archive archive(path);
  const std::optional<ArchivedRecord> newest = archive.newest();
  if (newest && from) {
    throw UsageError("--from TS: only for a new archive; " + beacon_record::quoted(path) +
                     " goes on from its newest record, " +
                     stampWithUtc(newest->record.timeStamp()));
  }
  if (!newest && !from) throw UsageError("sync into a new archive needs --from TS");
  std::optional<std::int64_t> after;
  if (newest) after = newest->record.timeStamp();  // the archive holds none that does not read

  const Service service(line.options);
  const Client client = service.client();
  const auto started = std::chrono::steady_clock::now();
  WalkSummary summary;
  summary.stored = 0;
  summary.askedFrom = after ? *after + (*after < std::numeric_limits<std::int64_t>::max()) : *from;
  summary.askedTo = summary.askedFrom - 1;  // nothing, until the service's newest is known
  try {
    const std::optional<Record> last = client.getLastRecord(interruption.token());
    // Without the service's newest there is nothing to sync to; one older
    // than the archive's is a service behind it, or one that answers
    // otherwise: neither says the archive is up to date.
    if (!last) return fail(kAbsent, "the service gave no newest record: its reply is no record");
    summary.askedTo = last->timeStamp();
    if (after && summary.askedTo < *after) {
      return fail(kAbsent, "the service's newest record, " + stampWithUtc(summary.askedTo) +
                               ", is older than the archive's newest, " + stampWithUtc(*after));
    }
  } catch (const Stopped&) {
    summary.ended = Ended::interrupted;
  }
  if (summary.ended != Ended::interrupted && summary.askedFrom <= summary.askedTo) {
    Progress progress(summary.askedTo, started);
    ChainAudit chainAudit(key, output, summary, progress);
    if (newest) chainAudit.linkFrom(newest->record);
    keepingArchiveFailure(summary, [&] {
      walk(client, summary.askedFrom, summary.askedTo, summary,
           [&](std::span<const Record> part) {
             // Stored while checked: the archive's writing and the
             // checker's threads wait on different things.
             std::future<void> stored = std::async(std::launch::async, [&] {
               storeWalked(archive, part, after, summary);
             });
             chainAudit.take(part);
             stored.get();
             return true;
           },
           interruption.token());
    });
  } else if (key) {
    summary.flaws = 0;
  }
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (interruption.cause() == Interruption::Cause::outputClosed) {
    throw OutputError("cannot write standard output: its reader has gone");
  }
  writeOut(summaryLine(summary, output.json()) + '\n');
  // Nothing new is no failure for an archive that holds the chain up to the
  // service's newest; a walk that found nothing towards a newer one is.
  if (summary.tally.records == 0 && newest && summary.ended != Ended::interrupted &&
      summary.askedFrom > summary.askedTo) {
    return kOk;
  }
  return auditExit(summary);
}

}  // namespace beacon_record
