/*
 * Builds the tool's error messages and writes them to standard error. fail adds the tool's name
 * and hands the exit code back, so a caller can report and return in one statement.
 */
#include "messages.hpp"

#include <cstdio>  // std::snprintf
#include <iostream>

namespace beacon_record {

void writeErr(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::cerr << whole << std::flush;  // one write, whole
}

int fail(int exit, std::string_view message) {
  writeErr("beacon-record: " + std::string(message));
  return exit;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for control
    // bytes; the cast keeps UTF-8 text unescaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Four characters and the terminating null: byte 0x1b becomes \x1b.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string fetchFailure(std::string_view kind, std::string_view description) {
  std::string message =
      "fetch failed (" + std::string(kind) + "): " + std::string(description);
  constexpr std::string_view kHost = BEACON_RECORD_HOST;
  // The hint is added only when the host that failed to resolve is the built-in one, not one given
  // with --base.
  if (kind == "connect" &&
      description.find("resolve host: " + std::string(kHost)) != std::string_view::npos) {
    message += " (" + std::string(kHost) +
               " is the host built in: give the service's address with --base URL, or try "
               "the local stand-in with --stand-in)";
  }
  return message;
}

std::string fetchFailure(const Net::Beacon::FetchError& error) {
  return fetchFailure(kindName(error.kind()), error.description());
}

}  // namespace beacon_record
