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
#include "chain_audit.hpp"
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

}  // namespace

// Each part of the walk is checked as it arrives, on all cores, keeping no
// more than that part and the record before it, whatever the range. Every
// flaw is printed as it is found, so that a long audit shows them early,
// and the walk goes on past them to the end of the range (or to the flaw
// --max-flaws allows).
int audit(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  const std::size_t maxFlaws =
      words.has("--max-flaws") ? maxFlawsArgument(words.values("--max-flaws")[0]) : 0;
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  if (!key && !line.options.standIn) throw UsageError("audit needs --key KEY.pem");

  if (words.has("--archive")) {
    // The key names the checkpoint, which the stand-in's own key would not.
    if (!words.has("--key")) throw UsageError("audit --archive FILE needs --key KEY.pem");
    return auditArchive({words.values("--archive")[0], *key, from, to, maxFlaws,
                         words.has("--offline"), words.has("--recheck")},
                        line, output);
  }
  for (const char* option : {"--offline", "--recheck"}) {
    if (words.has(option)) throw UsageError(std::string(option) + " is for audit --archive FILE");
  }

  const Service service(line.options);
  if (!key) key = PublicKey::fromPem(service.standIn()->publicKeyPem());
  const Client client = service.client();
  const auto started = std::chrono::steady_clock::now();
  WalkSummary summary;
  summary.askedFrom = from;
  summary.askedTo = to;
  summary.maxFlaws = maxFlaws;
  {
    Progress progress(to, started);
    ChainAudit chainAudit(*key, output, summary, progress);
    walk(client, summary, [&](std::span<const Record> part) { return chainAudit.take(part); });
  }
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writeOut(summaryLine(summary, output.json()) + '\n');

  return auditExit(summary);
}

}  // namespace beacon_record
