// beacon-record: a draw's receipt as one HTML page that checks itself in a
// browser: it holds the receipt, the key and the entrants, asks for nothing
// when opened, and shows each check's verdict (docs/draw-page.md).
#ifndef BEACON_RECORD_DRAW_PAGE_HPP
#define BEACON_RECORD_DRAW_PAGE_HPP

#include <cstddef>
#include <optional>
#include <string>

#include "entrants.hpp"
#include "input.hpp"
#include "receipt.hpp"

namespace beacon_record {

// The most values a page holds: its checks run in a browser, at every
// opening.
inline constexpr std::size_t kMostPageValues = 100'000;

// The page of `receipt`, checked with `key` (whose fingerprint the
// announcement names) and, when given, holding `entrants`. Checks nothing
// itself; throws std::invalid_argument when the receipt holds more than
// kMostPageValues values or the key's PEM holds no key.
std::string drawPage(const Receipt& receipt, const KeyFile& key,
                     const std::optional<Entrants>& entrants);

}  // namespace beacon_record

#endif  // BEACON_RECORD_DRAW_PAGE_HPP
