// HTTP/1.1 as far as the stand-in needs it: a request's head read off a
// connection, and a reply with a length.
#ifndef BEACON_STAND_IN_HTTP_HPP
#define BEACON_STAND_IN_HTTP_HPP

#include <optional>
#include <string>
#include <string_view>

#include "stand_in/connection.hpp"

namespace beacon_test {

struct Request {
  std::string line;                   // "GET /rest/record/last HTTP/1.1"
  std::optional<std::string> target;  // none when the line has no three words
  bool close = false;                 // "Connection: close" asked
};

// The next request's head, bytes past it kept in `connection.pending` for
// the next; none when the client hangs up, stalls, or sends a head larger
// than 64 KiB.
std::optional<Request> readRequest(Connection& connection);

// A whole reply, announcing whether the connection stays open after it;
// `headers` are more header lines, each ending in "\r\n".
std::string response(int status, std::string_view body, bool close,
                     std::string_view headers = {});

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_HTTP_HPP
