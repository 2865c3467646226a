// decode [FILE]: the record of a document in FILE or on standard input.
#include <optional>

#include "beacon/decode.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"

namespace beacon_record {

int decode(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  if (words.operands().size() > 1) throw UsageError("decode takes one FILE at most");
  const char* file = words.operands().empty() ? nullptr : words.operands()[0].c_str();
  const auto record = Net::Beacon::getRecord(readInput(file));
  if (!record) return fail(kAbsent, "no record: the input is not a record document");
  writeOut(output.recordLine(*record));
  return kOk;
}

}  // namespace beacon_record
