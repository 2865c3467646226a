// follow [--key KEY.pem] [--after TS]: the newest record, then each new
// one as it appears (or each after TS), until stopped.
#include <optional>
#include <string>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "interruption.hpp"
#include "messages.hpp"
#include "service.hpp"

namespace beacon_record {

using namespace Net::Beacon;

// Ends with exit 0 on SIGINT or SIGTERM, between records or while waiting
// for one; with exit 7 when standard output can no longer be written or
// its reader has gone; with exit 6 at a record that does not check out,
// which is not printed.
int follow(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  words.expectOperands(0, "operands");
  std::optional<std::int64_t> after;
  if (words.has("--after")) after = timeArgument("--after", words.values("--after")[0]);
  std::optional<PublicKey> key;
  if (words.has("--key")) key = readKey(words.values("--key")[0]);

  const Interruption interruption;  // before the library's threads and the stand-in's process
  const Service service(line.options, Service::Chain::live);
  const Client client = service.client(key);
  // A watch gives the records that appear after it begins: the newest is
  // asked for first, and the watch goes on after it, the first record it
  // gives linked to it here.
  std::optional<Record> newest;
  if (!after) {
    newest = client.getLastRecord();
    if (newest) {
      writeOut(output.recordLine(*newest));
      after = newest->timeStamp();
    }
  }
  Watch watch = after ? client.watch(*after) : client.watch();
  while (const std::optional<Record> record = watch.next(interruption.token())) {
    if (newest && key) {
      const Flaw link = checkLink(*newest, *record);
      if (link != Flaw::none) {
        throw CheckError(link, record->timeStamp(), std::string(describe(link)));
      }
    }
    newest.reset();
    writeOut(output.recordLine(*record));
  }
  if (interruption.cause() == Interruption::Cause::outputClosed) {
    throw OutputError("cannot write standard output: its reader has gone");
  }
  return kOk;
}

}  // namespace beacon_record
