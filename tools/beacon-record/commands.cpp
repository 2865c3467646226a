#include "commands.hpp"

namespace beacon_record {

Command findCommand(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    Command command;
  } kCommands[] = {
      {"last", query},   {"current", query}, {"previous", query}, {"next", query},
      {"start-chain", query}, {"range", range}, {"audit", audit},  {"decode", decode},
      {"verify", verify}, {"follow", follow}, {"draw", draw},
      {"sync", sync},     {"export", exportRecords},
  };
  for (const auto& entry : kCommands) {
    if (entry.name == name) return entry.command;
  }
  return nullptr;
}

}  // namespace beacon_record
