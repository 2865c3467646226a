/*
 * Formats records and single JSON values as strings, and writes text to standard output straight
 * through the descriptor. Formatting is kept apart from writing: a record that fails to format
 * throws before any of its line can reach writeOut. With SIGPIPE ignored, a reader that has gone
 * shows up there as a failed write and becomes an OutputError.
 */
#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>  // std::snprintf
#include <cstring>  // std::strerror
#include <sstream>

#include "beacon/json.hpp"
#include "messages.hpp"

namespace beacon_record {

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void writeOut(std::string_view text) {
  while (!text.empty()) {
    const ::ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    // A signal that arrives before anything was written is no failure: the same text is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw OutputError(std::string("cannot write standard output: ") +
                        (n < 0 ? std::strerror(errno) : "nothing written"));
    }
    // write may take only part of the text, as a pipe can; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Output::recordLine(const Net::Beacon::Record& record) const {
  if (json_) return Net::Beacon::toJson(record) + '\n';
  std::ostringstream line;
  line << record << '\n';
  return line.str();
}

std::string_view flawName(Net::Beacon::Flaw flaw) {
  using Net::Beacon::Flaw;
  switch (flaw) {
    case Flaw::none: return "none";
    case Flaw::unreadableField: return "unreadableField";
    case Flaw::malformedValue: return "malformedValue";
    case Flaw::wrongSignature: return "wrongSignature";
    case Flaw::wrongOutput: return "wrongOutput";
    case Flaw::brokenLink: return "brokenLink";
    case Flaw::outOfOrder: return "outOfOrder";
    case Flaw::notAsked: return "notAsked";
    case Flaw::conflicting: return "conflicting";
  }
  // Reached only by a value outside the enumerators above.
  return "unknown";
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string jsonNumber(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace beacon_record
