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
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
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

}  // namespace beacon_record
