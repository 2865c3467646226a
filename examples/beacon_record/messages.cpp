/*
 * Builds each message as a complete string before any of it is written, and spells out control
 * bytes in the text it quotes.
 */
#include "messages.hpp"

#include <cstdio>  // std::snprintf
#include <iostream>

namespace beacon_record {

int fail(int exit, std::string_view message) {
  std::string line = "beacon-record: ";
  line += message;
  line += '\n';
  std::cerr << line << std::flush;  // one write, whole
  return exit;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control bytes
    // in the test below.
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
