// beacon-record: the text of --help.
#ifndef BEACON_RECORD_HELP_HPP
#define BEACON_RECORD_HELP_HPP

#include <string_view>

namespace beacon_record {

std::string_view helpText();

}  // namespace beacon_record

#endif  // BEACON_RECORD_HELP_HPP
