// verify --key KEY.pem [FILE...]: checks the records of the files, and the
// links between them in the order given. A file is a record document, or
// the JSON lines of the tool's own --json output, records one a line.
#include <string>
#include <vector>

#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "messages.hpp"  // fail
#include "record_lines.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

// Reads every input into one list before checking anything, so an input without a record ends the
// run with kAbsent and no verdict is written, even for the files before it. With one list, the
// last record of a file is also linked to the first of the next, so the order of the operands
// matters. Any flaw makes the result kFlaw.
int verify(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  if (!words.has("--key")) throw UsageError("verify needs --key KEY.pem");
  const PublicKey key = readKey(words.values("--key")[0]);
  std::vector<const char*> files;
  for (const std::string& file : words.operands()) files.push_back(file.c_str());
  if (files.empty()) files.push_back(nullptr);  // standard input

  std::vector<Record> records;
  for (const char* file : files) {
    const std::string text = readInput(file);
    if (looksLikeJsonLines(text)) {
      try {
        std::vector<Record> lines = recordsFromJsonLines(text);
        // Without this, an input that holds no record would add nothing to check and the run could
        // end with kOk.
        if (lines.empty()) return fail(kAbsent, "no record: " + inputName(file) + " holds none");
        for (Record& record : lines) records.push_back(std::move(record));
      } catch (const NotARecordLine& e) {
        return fail(kAbsent, "no record: " + inputName(file) + ", " + e.what());
      }
      continue;
    }
    auto record = getRecord(text);
    if (!record) {
      return fail(kAbsent, "no record: " + inputName(file) +
                               " is not a record document, nor records as JSON lines");
    }
    records.push_back(std::move(*record));
  }
  std::size_t flawed = 0;
  std::string lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    Flaw flaw = checkRecord(records[i], key);
    // Each record gets one verdict: its own flaw hides a broken link. The first has no predecessor
    // to link to. Of records A, B and C, where B is flawed, C is still checked against B.
    if (flaw == Flaw::none && i > 0) flaw = checkLink(records[i - 1], records[i]);
    if (output.json()) {
      lines += "{\"type\":\"verdict\",\"timeStamp\":" +
               jsonNumber(readableTimeStamp(records[i])) + ",\"flaw\":\"" +
               std::string(flawName(flaw)) + '"';
      if (flaw != Flaw::none) lines += ",\"message\":\"" + std::string(describe(flaw)) + '"';
      lines += "}\n";
    } else {
      lines += timeStampOf(records[i]) + ' ' +
               (flaw == Flaw::none ? std::string("ok") : std::string(describe(flaw))) + '\n';
    }
    if (flaw != Flaw::none) ++flawed;
  }
  // Written before the count of flaws is reported, so the verdicts come out on a failed check too.
  writeOut(lines);
  if (flawed == 0) return kOk;
  return fail(kFlaw, std::to_string(flawed) + " of " + std::to_string(records.size()) +
                         " records have a flaw");
}

}  // namespace beacon_record
