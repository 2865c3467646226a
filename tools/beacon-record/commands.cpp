/*
 * Keeps one table that ties each command's name and options to the function that runs it. The
 * command line's grammar and the lookup by name are both read from it, so a command or option
 * added to the table is known to both. The two-word draw commands are entries of their own, with
 * their own options, that lead to the same function as plain draw.
 */
#include "commands.hpp"

#include <algorithm>

namespace beacon_record {

namespace {

// Each command's options, and how many values follow each.
constexpr OptionSpec kKey[] = {{"--key", 1}};
constexpr OptionSpec kRange[] = {{"--key", 1}, {"--archive", 1}};
constexpr OptionSpec kAudit[] = {
    {"--key", 1}, {"--max-flaws", 1}, {"--archive", 1}, {"--offline", 0}, {"--recheck", 0}};
constexpr OptionSpec kSync[] = {{"--archive", 1}, {"--key", 1}, {"--from", 1}};
constexpr OptionSpec kExport[] = {{"--archive", 1}, {"--xml", 1}};
constexpr OptionSpec kFollow[] = {{"--key", 1}, {"--after", 1}};
constexpr OptionSpec kDraw[] = {
    {"--at", 1},       {"--seed", 1},     {"--key", 1},      {"--label", 1},
    {"--entrants", 1}, {"--receipt", 1},  {"--page", 1},     {"--patience", 1},
    {"--integers", 3}, {"--distinct", 3}, {"--order", 1}};
constexpr OptionSpec kAnnounce[] = {
    {"--at", 1},       {"--key", 1},      {"--label", 1}, {"--entrants", 1},
    {"--integers", 3}, {"--distinct", 3}, {"--order", 1}};
// Shared by draw check and draw page, which read their arguments in the same way.
constexpr OptionSpec kReceipt[] = {{"--key", 1}, {"--entrants", 1}};

struct CommandEntry {
  CommandSpec grammar;
  Command run;
};

// draw before its own, which draw itself tells apart by line.command.
constexpr CommandEntry kCommands[] = {
    {{"last", kKey}, query},
    {{"current", kKey}, query},
    {{"previous", kKey}, query},
    {{"next", kKey}, query},
    {{"start-chain", kKey}, query},
    {{"range", kRange}, range},
    {{"audit", kAudit}, audit},
    {{"decode", {}}, decode},
    {{"verify", kKey}, verify},
    {{"follow", kFollow}, follow},
    {{"draw", kDraw}, draw},
    {{"draw announce", kAnnounce}, draw},
    {{"draw check", kReceipt}, draw},
    {{"draw page", kReceipt}, draw},
    {{"sync", kSync}, sync},
    {{"export", kExport}, exportRecords},
};

}  // namespace

std::vector<CommandSpec> grammar() {
  std::vector<CommandSpec> specs;
  for (const CommandEntry& entry : kCommands) specs.push_back(entry.grammar);
  return specs;
}

// The whole name must match: "draw page" finds its entry, "page" alone finds none. The result has
// to be tested for null before it is called.
Command findCommand(std::string_view name) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandEntry& e) { return e.grammar.name == name; });
  return found == std::end(kCommands) ? nullptr : found->run;
}

}  // namespace beacon_record
