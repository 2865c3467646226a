// last, current, previous, next, start-chain [--key KEY.pem]: one record of
// the service, checked when given the key.
#include <optional>
#include <string>
#include <string_view>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "service.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// `current` at a stamp that has no record: the stamps that do, on either
// side, and how to ask for them.
int noRecordAt(std::int64_t ts, const std::optional<Record>& before,
               const std::optional<Record>& after) {
  std::string message = "no record at " + stampWithUtc(ts);
  const std::optional<std::int64_t> earlier = before ? readableTimeStamp(*before) : std::nullopt;
  const std::optional<std::int64_t> later = after ? readableTimeStamp(*after) : std::nullopt;
  if (earlier) message += "; the one before is at " + stampWithUtc(*earlier);
  if (later) message += (earlier ? " and the one after at " : "; the one after is at ") +
                        stampWithUtc(*later);
  if (!earlier && !later) message += ", nor before or after it";
  const std::string at = std::to_string(ts);
  if (earlier && later) message += " (ask `previous " + at + "` or `next " + at + "`)";
  if (earlier && !later) message += " (ask `previous " + at + "`)";
  if (!earlier && later) message += " (ask `next " + at + "`)";
  return fail(kAbsent, message);
}

}  // namespace

int query(const CommandLine& line, const Output& output) {
  using Member = std::optional<Record> (Client::*)(std::int64_t, std::stop_token) const;
  static constexpr struct {
    std::string_view name;
    Member member;
  } kQueries[] = {
      {"current", &Client::getCurrentRecord},
      {"previous", &Client::getPreviousRecord},
      {"next", &Client::getNextRecord},
      {"start-chain", &Client::getStartChainRecord},
  };
  const CommandWords& words = line.words;
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  // Always a Client, so that the global options (time-outs, retries,
  // User-Agent, proxy) hold for every query; with a key, a checking one,
  // which raises CheckError (exit 6) for a record that does not check out
  // or is not the one asked for.
  std::optional<Record> record;
  const Service service(line.options);
  const Client client = service.client(key);
  if (line.command == "last") {
    words.expectOperands(0, "time stamp");
    record = client.getLastRecord();
    if (!record) return fail(kAbsent, "no record: the reply is not a record document");
  } else {
    words.expectOperands(1, "one time stamp, TS");
    const std::int64_t ts = timeArgument("TS", words.operands()[0]);
    const auto ask = [&](std::string_view name) {
      const auto* query = &kQueries[0];
      while (query->name != name) ++query;
      return (client.*(query->member))(ts, {});
    };
    record = ask(line.command);
    if (!record && line.command == "current") return noRecordAt(ts, ask("previous"), ask("next"));
    if (!record) return fail(kAbsent, "no record: the reply is not a record document");
  }
  writeOut(output.recordLine(*record));
  return kOk;
}

}  // namespace beacon_record
