#include "client/base_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char t) {
                      return p == (t >= 'A' && t <= 'Z' ? t - 'A' + 'a' : t);
                    });
}

// ASCII alone, whatever the locale says a letter is.
bool isLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-';
}

// Labels of letters, digits and inner hyphens, joined by dots; dotted IPv4
// addresses are of this form too.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (std::size_t start = 0; start <= host.size();) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' ||
        label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), isLabelCharacter)) {
      return false;
    }
    start = dot + 1;
  }
  return true;
}

bool isBracketedIpv6(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
    return false;
  }
  const std::string inner(host.substr(1, host.size() - 2));
  unsigned char address[16];
  return ::inet_pton(AF_INET6, inner.c_str(), address) == 1;
}

bool isPort(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return !digits.empty() && error == std::errc{} &&
         end == digits.data() + digits.size() && value >= 1 && value <= 65535;
}

}  // namespace

BaseAddress parseBaseAddress(std::string_view base) {
  const auto refuse = [base]() -> BaseAddress {
    throw std::invalid_argument(
        "beacon: not a service address (http:// or https://, a host and an "
        "optional port, nothing else): \"" + std::string(base) + "\"");
  };
  const bool https = startsWithIgnoringCase(base, "https://");
  if (!https && !startsWithIgnoringCase(base, "http://")) return refuse();
  const std::string_view scheme = https ? "https" : "http";
  const std::string_view authority = base.substr(scheme.size() + 3);

  // A bracketed host holds colons of its own; the port follows the bracket.
  std::size_t hostEnd = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd != std::string_view::npos) ++hostEnd;
  }
  hostEnd = std::min(hostEnd, authority.size());
  const std::string_view host = authority.substr(0, hostEnd);
  const std::string_view rest = authority.substr(hostEnd);
  if (!(isHostName(host) || isBracketedIpv6(host))) return refuse();
  if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) {
    return refuse();
  }
  return {std::string(scheme) + "://" + std::string(authority),
          https ? "https" : "http"};
}

}  // namespace Net::Beacon::detail
