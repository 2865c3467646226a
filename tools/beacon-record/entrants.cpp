/*
 * Turns a file's text into the numbered entrants of a draw, together with the digest that pins the
 * list. entrantsOf checks and splits text already in memory; readEntrants fetches that text from a
 * file and adds the path to the error when it is no list.
 */
#include "entrants.hpp"

#include <stdexcept>

#include "arguments.hpp"  // notUtf8At
#include "digests.hpp"
#include "input.hpp"
#include "messages.hpp"

namespace beacon_record {

Entrants entrantsOf(const std::string& text) {
  if (const auto at = notUtf8At(text)) {
    throw std::invalid_argument("not UTF-8 text (at byte " + std::to_string(*at + 1) + ")");
  }
  Entrants entrants{sha256Hex(text), {}, text};
  std::string_view rest = text;
  // A final LF leaves `rest` empty and ends the loop, so it adds no entrant, but a blank line
  // before that counts and takes a number: "a\r\n\nb\n" gives "a", "" and "b".
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    entrants.lines.emplace_back(line);
  }
  if (entrants.lines.empty()) throw std::invalid_argument("no line, so no entrant");
  return entrants;
}

Entrants readEntrants(const std::string& path) {
  // Kept outside the try, so a failure to read passes on as readInput raised it and only text that
  // is no list gets the message below.
  const std::string text = readInput(path.c_str(), kLongestList);
  try {
    return entrantsOf(text);
  } catch (const std::invalid_argument& e) {
    throw InputError("cannot read the entrants of " + quoted(path) + ": " + e.what());
  }
}

}  // namespace beacon_record
