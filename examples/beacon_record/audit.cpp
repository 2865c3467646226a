// audit [--key KEY.pem] [--max-flaws N] FROM TO: walks the chain and
// checks every record and link as they arrive; prints each flaw, then a
// summary.
#include <charconv>  // std::from_chars
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "service.hpp"
#include "stamp_text.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

std::size_t maxFlawsArgument(const std::string& text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value == 0) {
    throw UsageError("--max-flaws N: not a count of 1 or more: " + quoted(text));
  }
  return value;
}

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

// Each part of the walk is checked as it arrives, on all cores, keeping no
// more than that part and the record before it, whatever the range. Every
// flaw is printed as it is found, so that a long audit shows them early,
// and the walk goes on past them to the end of the range (or to the flaw
// --max-flaws allows).
int audit(const CommandLine& line, const Output& output) {
  static constexpr OptionSpec kOptions[] = {{"--key", 1}, {"--max-flaws", 1}};
  const CommandWords words(line.command, line.words, kOptions);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  const std::size_t maxFlaws =
      words.has("--max-flaws") ? maxFlawsArgument(words.values("--max-flaws")[0]) : 0;
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  if (!key && !line.options.standIn) throw UsageError("audit needs --key KEY.pem");

  const Service service(line.options);
  if (!key) key = PublicKey::fromPem(service.standIn()->publicKeyPem());
  const Client client = service.client();
  const auto started = std::chrono::steady_clock::now();
  ChainChecker checker(*key, 0);
  WalkSummary summary;
  summary.askedFrom = from;
  summary.askedTo = to;
  summary.flaws = 0;
  summary.maxFlaws = maxFlaws;
  {
    Progress progress(to, started);
    walk(client, summary, [&](std::span<const Record> part) {
      const std::vector<ChainFlaw> flaws = checker.addAll(part);
      auto next = flaws.begin();
      std::string lines;
      bool enough = false;
      const Record* taken = nullptr;
      for (const Record& record : part) {
        // The checker has taken every record the walk has: its indexes
        // count from the first of the walk, as the tally does.
        const std::size_t index = summary.tally.records;
        summary.tally.take(record);
        taken = &record;
        for (; next != flaws.end() && next->index == index && !enough; ++next) {
          lines += flawLine(output, next->flaw, index, record);
          enough = ++*summary.flaws == maxFlaws;
        }
        if (enough) break;
      }
      if (!lines.empty()) {
        progress.wipe();  // lest the flaws be written over the progress line
        writeOut(lines);
      }
      if (taken) progress.update(summary.tally.records, *taken);
      return !enough;
    });
  }
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writeOut(summaryLine(summary, output.json()) + '\n');

  const std::size_t flawed = *summary.flaws;
  if (flawed > 0) {
    std::string message = counted(flawed, "flaw") + " in " +
                          counted(summary.tally.records, "record");
    if (summary.ended == Ended::maxFlaws) message += ", the most --max-flaws allows";
    if (summary.ended == Ended::failure) message += ", and " + failureText(summary);
    return fail(kFlaw, message);
  }
  if (summary.ended == Ended::failure) return fail(kFetchError, failureText(summary));
  if (summary.tally.records == 0) {
    return fail(kAbsent, "no record from " + stampWithUtc(from) + " to " + stampWithUtc(to));
  }
  return kOk;
}

}  // namespace beacon_record
