/*
 * Cuts request heads one at a time out of a connection's byte stream and builds the text of
 * replies. Bytes received past a head stay in the connection's pending buffer, so requests sent
 * back to back come out one per call, in order.
 */
#include "stand_in/http.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace beacon_test {

namespace {

// Compared before each receive, so pending can pass it by up to one 4096-byte buffer before the
// request is given up.
constexpr std::size_t kMaxRequest = 64 * 1024;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The leading line break ties the match to the start of a header line; a list such as "keep-alive,
// close" does not match.
bool asksToClose(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return head.find("\r\nconnection: close\r\n") != std::string::npos;
}

}  // namespace

std::optional<Request> readRequest(Connection& c) {
  std::size_t end;
  char buffer[4096];
  while ((end = c.pending.find("\r\n\r\n")) == std::string::npos) {
    if (c.pending.size() > kMaxRequest) return std::nullopt;
    const long got = c.receive(buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    c.pending.append(buffer, static_cast<std::size_t>(got));
  }
  // The blank line is kept, so that even the last header ends in the line break asksToClose looks
  // for.
  const std::string head = c.pending.substr(0, end + 4);
  c.pending.erase(0, end + 4);
  Request request;
  request.line = head.substr(0, head.find("\r\n"));
  const auto first = request.line.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4.
  const auto second =
      first == std::string::npos ? std::string::npos : request.line.find(' ', first + 1);
  if (second != std::string::npos) {
    request.target = request.line.substr(first + 1, second - first - 1);
  }
  request.close = asksToClose(head);
  return request;
}

std::string response(int status, std::string_view body, bool close, std::string_view headers) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                      "\r\nContent-Type: application/xml\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: " +
                      (close ? "close" : "keep-alive") + "\r\n" + std::string(headers) + "\r\n";
  reply += body;
  return reply;
}

}  // namespace beacon_test
