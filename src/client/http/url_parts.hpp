// A URL split into its parts by libcurl's URL interface, as libcurl itself
// will read it.
#ifndef BEACON_CLIENT_URL_PARTS_HPP
#define BEACON_CLIENT_URL_PARTS_HPP

#include <optional>
#include <string>
#include <string_view>

#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

struct UrlParts {
  std::string scheme;  // in lower case
  bool userInfo = false;  // a user, password or login options
  std::string path;       // as written, "/" when none was
  bool query = false;     // a query or a fragment, even an empty one
};

// Its parts; none when libcurl does not read `url` as a URL. Throws
// `std::bad_alloc` when memory runs out.
std::optional<UrlParts> splitUrl(std::string_view url);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_URL_PARTS_HPP
