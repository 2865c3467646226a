#include "client/base_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "client/http/url_parts.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char t) {
                      // Only the text is folded to lower case, so the prefix must be given in
                      // lower case.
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
    // At the last label find gives npos, which becomes the size, so start ends one past it and the
    // loop stops. For "a." start is 2, equal to the size: one more turn finds an empty label and
    // refuses the trailing dot.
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
  // inet_pton reads up to a terminating zero, which a view does not promise, hence the copy.
  const std::string inner(host.substr(1, host.size() - 2));
  unsigned char address[16];
  return ::inet_pton(AF_INET6, inner.c_str(), address) == 1;
}

bool isPort(std::string_view digits) {
  unsigned value = 0;
  // For an unsigned value from_chars takes no sign, and it stops at the first non-digit: "80a"
  // parses as 80 but leaves end short of the text's end.
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return !digits.empty() && error == std::errc{} &&
         end == digits.data() + digits.size() && value >= 1 && value <= 65535;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A path's character as a URL may hold it unencoded: unreserved, a
// sub-delimiter, ':' or '@'.
bool isPathCharacter(char c) {
  return isLabelCharacter(c) || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
         c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
         c == ';' || c == '=' || c == ':' || c == '@';
}

// "/a/b" or "/a/b/": segments of path characters and percent-escapes, none
// empty and none "." or "..", which libcurl would fold into the paths of
// the queries.
bool isPathPrefix(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return true;
  if (path.front() != '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if (segment[i] == '%') {
        if (i + 2 >= segment.size() || !isHex(segment[i + 1]) || !isHex(segment[i + 2])) {
          return false;
        }
        i += 2;
      } else if (!isPathCharacter(segment[i])) {
        return false;
      }
    }
    start = slash + 1;
  }
  return true;
}

}  // namespace

BaseAddress parseBaseAddress(std::string_view base) {
  const auto refuse = [base]() -> BaseAddress {
    throw std::invalid_argument(
        "beacon: not a service address (http:// or https://, a host, an "
        "optional port and an optional path, nothing else): \"" + std::string(base) + "\"");
  };
  const bool https = startsWithIgnoringCase(base, "https://");
  if (!https && !startsWithIgnoringCase(base, "http://")) return refuse();
  const std::string_view scheme = https ? "https" : "http";
  const std::string_view rest = base.substr(scheme.size() + 3);
  const std::string_view authority = rest.substr(0, std::min(rest.find('/'), rest.size()));
  const std::string_view path = rest.substr(authority.size());
  // libcurl reads it as it will read the URLs of the queries: it must see
  // the same scheme and path, and nothing else.
  const std::optional<UrlParts> parts = splitUrl(base);
  if (!parts || parts->scheme != scheme || parts->userInfo || parts->query ||
      parts->path != (path.empty() ? "/" : path) || !isPathPrefix(path)) {
    return refuse();
  }

  // A bracketed host holds colons of its own; the port follows the bracket.
  std::size_t hostEnd = authority.find(':');
  if (!authority.empty() && authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd != std::string_view::npos) ++hostEnd;
  }
  hostEnd = std::min(hostEnd, authority.size());
  const std::string_view host = authority.substr(0, hostEnd);
  const std::string_view port = authority.substr(hostEnd);
  if (!(isHostName(host) || isBracketedIpv6(host))) return refuse();
  if (!port.empty() && !(port.front() == ':' && isPort(port.substr(1)))) {
    return refuse();
  }
  // The paths of the queries begin with their own "/".
  const std::string_view prefix = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
  return {std::string(scheme) + "://" + std::string(authority) + std::string(prefix),
          https ? "https" : "http"};
}

}  // namespace Net::Beacon::detail
