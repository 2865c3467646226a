// range [--key KEY.pem] FROM TO: the records from FROM to TO, one a line,
// in chain order, and a summary on standard error.
#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "beacon/client.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "service.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

// Each part of the walk is printed as it arrives, so that a range of any
// length is held no more than a part at a time. The summary goes to
// standard error, so that standard output holds records only, even when
// the walk failed part-way.
int range(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  if (words.has("--archive")) {
    if (words.has("--key")) throw UsageError("range --archive FILE takes no --key: it reads offline");
    words.expectOperands(2, "FROM and TO");
    return rangeFromArchive(words.values("--archive")[0],
                            timeArgument("FROM", words.operands()[0]),
                            timeArgument("TO", words.operands()[1]), output);
  }
  std::optional<Net::Beacon::PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  const Service service(line.options);
  const auto started = std::chrono::steady_clock::now();
  WalkSummary summary;
  summary.askedFrom = from;
  summary.askedTo = to;
  // With a key, the Client checks each part before handing it on, and
  // raises CheckError (exit 6) at the first record that does not pass.
  walk(service.client(key), summary, [&](std::span<const Net::Beacon::Record> part) {
    std::string lines;  // a part whole or not at all, should a field fail
    for (const Net::Beacon::Record& r : part) lines += output.recordLine(r);
    writeOut(lines);
    for (const Net::Beacon::Record& r : part) summary.tally.take(r);
    return true;
  });
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string said = summaryLine(summary, output.json());
  writeErr(output.json() ? said : "beacon-record: " + said);
  if (summary.ended == Ended::failure) return kFetchError;
  if (summary.tally.records == 0) return kAbsent;
  return kOk;
}

}  // namespace beacon_record
