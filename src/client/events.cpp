/*
 * Gives each event kind a fixed text; the clock case leaves the switch, so a value outside the
 * enumeration also comes out as "clock".
 */
#include "beacon/events.hpp"

namespace Net::Beacon::inline BEACON_ABI {

std::string_view kindName(Event::Kind kind) noexcept {
  switch (kind) {
    case Event::Kind::exchange:
      return "exchange";
    case Event::Kind::retry:
      return "retry";
    case Event::Kind::hold:
      return "hold";
    case Event::Kind::catchUp:
      return "catchUp";
    case Event::Kind::stale:
      return "stale";
    case Event::Kind::clock:
      break;
  }
  return "clock";
}

}  // namespace Net::Beacon
