/*
 * Reads a draw's method from the command words, refuses one that cannot be drawn, and carries it
 * out from a seed. The name in a Method picks the branch in each later step: an order counts items
 * from 0 and leaves low and high at 0, unread, while the other two methods draw from LOW to HIGH.
 * Bad arguments end in UsageError, which readMethod can raise with no seed or record at hand. No
 * state is kept between calls.
 */
#include "draw_method.hpp"

#include <algorithm>
#include <charconv>  // std::from_chars

#include "beacon/draw.hpp"
#include "messages.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "12x" parses as 12 but leaves `end` short of the text's end and is refused. A leading space or
// "+" is refused too, and a number outside 64 bits shows in `ec`.
std::int64_t integerArgument(const std::string& name, const std::string& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    throw UsageError(name + ": not a 64-bit integer: " + quoted(text));
  }
  return value;
}

// from_chars takes no minus sign for an unsigned type, so "-1" is refused rather than wrapped to a
// huge count. 0 is a valid count; 10000001 parses but is past kMostValues.
std::uint64_t countArgument(const std::string& name, const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
      value > kMostValues) {
    throw UsageError(name + ": not a count from 0 to " + std::to_string(kMostValues) + ": " +
                     quoted(text));
  }
  return value;
}

// The cast matters where char is signed: a byte of a UTF-8 letter, such as 0xC3, would compare as
// negative, so below 0x20, and be taken for a control character.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

}  // namespace

Method readMethod(const CommandWords& words) {
  // Counts the methods named, so that two of them are refused at the end just as none is; until
  // then a later one overwrites fields of the earlier.
  int given = 0;
  Method method;
  for (const char* name : {"--integers", "--distinct"}) {
    if (!words.has(name)) continue;
    ++given;
    const auto values = words.values(name);
    method.name = std::string(name).substr(2);
    method.low = integerArgument(std::string(name) + " LOW", values[0]);
    method.high = integerArgument(std::string(name) + " HIGH", values[1]);
    method.count = countArgument(std::string(name) + " COUNT", values[2]);
    if (method.high < method.low) {
      throw UsageError(std::string(name) + ": HIGH " + values[1] + " is below LOW " + values[0]);
    }
    // The range's size less one, which fits 64 unsigned bits however wide.
    const std::uint64_t span =
        static_cast<std::uint64_t>(method.high) - static_cast<std::uint64_t>(method.low);
    // Compared less one because the full 64-bit range has 2^64 values, a number 64 bits cannot
    // hold; count > 0 keeps count - 1 from wrapping. For LOW 1 and HIGH 3 the span is 2, so COUNT
    // 3 passes (2 > 2 is false) and COUNT 4 is refused. span + 1 in the message cannot wrap, as
    // the span is below count - 1 there.
    if (method.name == "distinct" && method.count > 0 && method.count - 1 > span) {
      throw UsageError("--distinct: COUNT " + values[2] + " is more than the " +
                       std::to_string(span + 1) + " values from LOW to HIGH");
    }
  }
  if (words.has("--order")) {
    ++given;
    method.name = "order";
    method.count = countArgument("--order N", words.values("--order")[0]);
  }
  if (given != 1) {
    throw UsageError("draw needs one of --integers LOW HIGH COUNT, --distinct LOW HIGH COUNT "
                     "and --order N");
  }
  return method;
}

// The list fixes the range, which has to cover it exactly: with 100 lines, 1 to 100 passes and 1
// to 99 is refused. A negative high is ruled out before the cast, which would turn it into a large
// unsigned number.
void checkFitsEntrants(const Method& method, std::size_t entrants) {
  const std::string lines = std::to_string(entrants);
  if (method.name == "order") {
    if (method.count != entrants) {
      throw UsageError("--order: N " + std::to_string(method.count) + " is not the " + lines +
                       " entrants");
    }
  } else if (method.low != 1 || method.high < 0 ||
             static_cast<std::uint64_t>(method.high) != entrants) {
    throw UsageError("--" + method.name + ": the range " + std::to_string(method.low) + " to " +
                     std::to_string(method.high) + " is not the entrants' 1 to " + lines);
  }
}

// A name that is neither "integers" nor "distinct" is taken as an order, so a further method needs
// its own line before the loop. An order's indexes are converted one by one so that all methods
// give the same type.
std::vector<std::int64_t> drawn(const Method& method, const std::string& seed) {
  if (method.name == "integers") return drawIntegers(seed, method.low, method.high, method.count);
  if (method.name == "distinct") return drawDistinct(seed, method.low, method.high, method.count);
  std::vector<std::int64_t> order;
  for (const std::size_t i : drawOrder(seed, method.count)) {
    order.push_back(static_cast<std::int64_t>(i));
  }
  return order;
}

// Value 1 of a range and item 0 of an order both give index 0. The value must come from a draw
// that fits the entrants: a 0 from a range would wrap to a huge index.
std::size_t entrantIndex(const Method& method, std::int64_t value) {
  return static_cast<std::size_t>(method.name == "order" ? value : value - 1);
}

// Puts back the "--" that readMethod cut from the name, so the text reads again as the same
// arguments.
std::string methodWords(const Method& method) {
  if (method.name == "order") return "--order " + std::to_string(method.count);
  return "--" + method.name + " " + std::to_string(method.low) + " " +
         std::to_string(method.high) + " " + std::to_string(method.count);
}

// An empty label is not the same as none: recordSeed would still append the comma and so give
// another seed.
void checkLabel(const std::string& label) {
  if (label.empty()) throw UsageError("--label: a label is not empty");
  if (std::any_of(label.begin(), label.end(), control)) {
    throw UsageError("--label: a label has no control characters");
  }
}

std::string recordSeed(const Record& record, const std::optional<std::string>& label) {
  std::string seed = drawSeed(record);
  if (label) seed += "," + *label;
  return seed;
}

}  // namespace beacon_record
