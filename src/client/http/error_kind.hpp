// What kind of failure a libcurl result is, for FetchError.
#ifndef BEACON_CLIENT_ERROR_KIND_HPP
#define BEACON_CLIENT_ERROR_KIND_HPP

#include <curl/curl.h>

#include <string_view>

#include "beacon/queries.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// `text` is libcurl's message for the failure, which tells some results
// apart that share a code.
FetchError::Kind kindOf(CURLcode code, std::string_view text) noexcept;

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_ERROR_KIND_HPP
