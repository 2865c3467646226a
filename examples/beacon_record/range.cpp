// range FROM TO: the records from FROM to TO, one a line, in chain order.
#include <span>
#include <string>

#include "beacon/client.hpp"
#include "commands.hpp"
#include "messages.hpp"
#include "service.hpp"

namespace beacon_record {

// Each part of the walk is printed as it arrives, so that a range of any
// length is held no more than a part at a time.
int range(const CommandLine& line, const Output& output) {
  const CommandWords words(line.command, line.words, {});
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  const Service service(line.options);
  std::size_t printed = 0;
  service.client().getChain(from, to, [&](std::span<const Net::Beacon::Record> part) {
    std::string lines;  // a part whole or not at all, should a field fail
    for (const Net::Beacon::Record& r : part) lines += output.recordLine(r);
    writeOut(lines);
    printed += part.size();
    return true;
  });
  if (printed == 0) return fail(kAbsent, "no record: the range holds none");
  return kOk;
}

}  // namespace beacon_record
