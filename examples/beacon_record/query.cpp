// last, current, previous, next, start-chain: one record of the service.
#include <optional>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "messages.hpp"
#include "service.hpp"

namespace beacon_record {

using namespace Net::Beacon;

int query(const CommandLine& line, const Output& output) {
  using Member = std::optional<Record> (Client::*)(std::int64_t, std::stop_token) const;
  using Free = std::optional<Record> (*)(std::int64_t);
  // Pairs each command with its two routes to the same query, so one lookup serves both; "last" is
  // handled apart because it takes no time stamp.
  static constexpr struct {
    std::string_view name;
    Member member;
    Free free;
  } kQueries[] = {
      {"current", &Client::getCurrentRecord, getCurrentRecord},
      {"previous", &Client::getPreviousRecord, getPreviousRecord},
      {"next", &Client::getNextRecord, getNextRecord},
      {"start-chain", &Client::getStartChainRecord, getStartChainRecord},
  };
  const CommandWords words(line.command, line.words, {});
  std::optional<Record> record;
  if (line.command == "last") {
    words.expectOperands(0, "time stamp");
    const Service service(line.options);
    record = service.freeQueries() ? getLastRecord() : service.client().getLastRecord();
  } else {
    words.expectOperands(1, "one time stamp, TS");
    const std::int64_t ts = timeArgument("TS", words.operands()[0]);
    // The search has no end test: it relies on the command being one of the table's names. For
    // "next" it stops at the third entry.
    const auto* query = &kQueries[0];
    while (query->name != line.command) ++query;
    const Service service(line.options);
    // A call through a member pointer gets no default arguments, so the stop token is passed
    // explicitly; an empty one can never request a stop.
    record = service.freeQueries() ? query->free(ts) : (service.client().*(query->member))(ts, {});
  }
  if (!record) return fail(kAbsent, "no record: the reply is not a record document");
  writeOut(output.recordLine(*record));
  return kOk;
}

}  // namespace beacon_record
