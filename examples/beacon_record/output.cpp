/*
 * Sends text straight to standard output's descriptor, looping until all of it is taken or a
 * failure throws.
 */
#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>  // std::strerror
#include <sstream>

#include "messages.hpp"

namespace beacon_record {

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void writeOut(std::string_view text) {
  while (!text.empty()) {
    const ::ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    // A signal came before any byte was taken, so the same text is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw OutputError(std::string("cannot write standard output: ") +
                        (n < 0 ? std::strerror(errno) : "nothing written"));
    }
    // A write may be partial: if 4 of 10 bytes went, the last 6 remain.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Output::recordLine(const Net::Beacon::Record& record) const {
  std::ostringstream line;
  line << record << '\n';
  return line.str();
}

}  // namespace beacon_record
