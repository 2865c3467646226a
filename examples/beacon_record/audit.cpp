// audit [--key KEY.pem] FROM TO: walks the chain and checks every record
// and link as they arrive; prints a summary.
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "progress.hpp"
#include "service.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

// Each part of the walk is checked as it arrives, on all cores, keeping no
// more than that part and the record before it, whatever the range. After
// the first flaw the walk goes on unchecked, so that the summary counts the
// whole range as before.
int audit(const CommandLine& line, const Output& output) {
  static constexpr OptionSpec kOptions[] = {{"--key", 1}};
  const CommandWords words(line.command, line.words, kOptions);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  if (!key && !line.options.standIn) throw UsageError("audit needs --key KEY.pem");

  const Service service(line.options);
  if (!key) key = PublicKey::fromPem(service.standIn()->publicKeyPem());
  const Client client = service.client();
  const auto started = std::chrono::steady_clock::now();
  ChainChecker checker(*key, 0);
  std::size_t records = 0;
  // The first and last records' stamps, and the flawed one's.
  std::optional<std::int64_t> first, last, flawedAt;
  std::optional<ChainFlaw> flaw;
  {
    Progress progress(to, started);
    if (from <= to) {
      client.getChain(from, to, [&](std::span<const Record> part) {
        if (records == 0) first = readableTimeStamp(part.front());
        if (!flaw) {
          flaw = checker.add(part);
          if (flaw) flawedAt = readableTimeStamp(part[flaw->index - records]);
        }
        records += part.size();
        last = readableTimeStamp(part.back());
        progress.update(records, part.back());
        return true;
      });
    }
  }
  if (records == 0) {
    return fail(kAbsent, "no record from " + stampWithUtc(from) + " to " + stampWithUtc(to));
  }
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started).count();
  std::string summary;
  if (output.json()) {
    char took[32];
    std::snprintf(took, sizeof took, "%.3f", seconds);
    summary = "{\"records\":" + std::to_string(records) + ",\"from\":" + jsonNumber(first) +
              ",\"to\":" + jsonNumber(last) + ",\"flaw\":" +
              (flaw ? '"' + std::string(flawName(flaw->flaw)) + '"' : std::string("null")) +
              ",\"flawTimeStamp\":" + (flaw ? jsonNumber(flawedAt) : std::string("null")) +
              ",\"seconds\":" + took + "}\n";
  } else {
    const auto shown = [](const std::optional<std::int64_t>& ts) {
      return ts ? stampWithUtc(*ts) : "?";
    };
    summary = std::to_string(records) + " records from " + shown(first) + " to " + shown(last) +
              ": ";
    if (flaw) {
      summary += "first flaw at " + shown(flawedAt) + " (record " +
                 std::to_string(flaw->index + 1) + "): " + std::string(describe(flaw->flaw));
    } else {
      summary += "all pass";
    }
    char took[32];
    std::snprintf(took, sizeof took, " (%.2f s)\n", seconds);
    summary += took;
  }
  writeOut(summary);
  if (flaw) return fail(kFlaw, "the chain has a flaw");
  return kOk;
}

}  // namespace beacon_record
