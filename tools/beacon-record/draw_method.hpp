// beacon-record: what a draw draws, from what seed, and what it announces
// beforehand.
#ifndef BEACON_RECORD_DRAW_METHOD_HPP
#define BEACON_RECORD_DRAW_METHOD_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "beacon/record.hpp"

namespace beacon_record {

// The most values a draw prints (or items it orders), against a draw that
// could only run out of memory.
inline constexpr std::uint64_t kMostValues = 10'000'000;

// What is drawn, and from what range.
struct Method {
  std::string name;  // "integers", "distinct" or "order"
  std::int64_t low = 0, high = 0;
  std::uint64_t count = 0;  // values, or items to order
};

// The method the words ask for (--integers, --distinct or --order), checked
// before any wait, so that a draw that cannot be made is refused at once
// rather than after the record. Throws UsageError.
Method readMethod(const CommandWords& words);

// Throws UsageError unless `method` draws from entrants 1 to `entrants`:
// LOW 1 and HIGH `entrants`, or --order `entrants`.
void checkFitsEntrants(const Method& method, std::size_t entrants);

// The values `method` draws from `seed`.
std::vector<std::int64_t> drawn(const Method& method, const std::string& seed);

// The entrant of line `value` (from 1), or of item `value` (from 0) for
// an order: the index into the lines.
std::size_t entrantIndex(const Method& method, std::int64_t value);

// The method's arguments as the command line gives them: "--integers 1 100 5".
std::string methodWords(const Method& method);

// Throws UsageError for a --label that is empty or holds a control
// character.
void checkLabel(const std::string& label);

// The seed of a draw from `record`: drawSeed(record), and with a label,
// that, a comma and the label's bytes. The sampler hashes seed + "," + i, i
// all digits: the text after the last comma is always i, so no two labels,
// nor a label and none, ever hash the same bytes, even with commas in them.
std::string recordSeed(const Net::Beacon::Record& record, const std::optional<std::string>& label);

}  // namespace beacon_record

#endif  // BEACON_RECORD_DRAW_METHOD_HPP
