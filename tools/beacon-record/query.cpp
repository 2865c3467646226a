// last, current, previous, next, start-chain [--key KEY.pem]: one record of
// the service, checked when given the key.
#include <optional>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "service.hpp"

namespace beacon_record {

using namespace Net::Beacon;

int query(const CommandLine& line, const Output& output) {
  using Member = std::optional<Record> (Client::*)(std::int64_t, std::stop_token) const;
  using Free = std::optional<Record> (*)(std::int64_t);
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
  static constexpr OptionSpec kOptions[] = {{"--key", 1}};
  const CommandWords words(line.command, line.words, kOptions);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);
  // The free queries check nothing: a key takes a checking Client, which
  // raises CheckError (exit 6) for a record that does not check out or
  // is not the one asked for.
  std::optional<Record> record;
  if (line.command == "last") {
    words.expectOperands(0, "time stamp");
    const Service service(line.options);
    record = service.freeQueries() && !key ? getLastRecord()
                                           : service.client(key).getLastRecord();
  } else {
    words.expectOperands(1, "one time stamp, TS");
    const std::int64_t ts = timeArgument("TS", words.operands()[0]);
    const auto* query = &kQueries[0];
    while (query->name != line.command) ++query;
    const Service service(line.options);
    record = service.freeQueries() && !key ? query->free(ts)
                                           : (service.client(key).*(query->member))(ts, {});
  }
  if (!record) return fail(kAbsent, "no record: the reply is not a record document");
  writeOut(output.recordLine(*record));
  return kOk;
}

}  // namespace beacon_record
