// One HTTP exchange for a record document.
#ifndef BEACON_CLIENT_FETCH_HPP
#define BEACON_CLIENT_FETCH_HPP

#include <cstddef>
#include <string>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

// What keeps a hostile or broken server from holding a call forever or
// filling memory. The queries use `kFetchLimits`; tests pass shorter ones.
struct FetchLimits {
  long connectTimeoutMs;  // to set up the connection
  long stallSeconds;      // fail when under 1 byte a second arrives this long
  std::size_t maxBody;    // bytes of body at most
};

inline constexpr FetchLimits kFetchLimits{30'000, 30, 16u << 20};

// GETs `url` with libcurl's default headers and returns the body exactly as
// received, whatever the status code. A fresh handle, and so a fresh
// connection, for every call. Only "http" is spoken, redirects are not
// followed and no content encoding is asked for.
//
// Throws `FetchError` with libcurl's text when the exchange fails (or ours,
// when the body exceeds `limits.maxBody`); `std::bad_alloc` when memory runs
// out; `std::invalid_argument` naming the URL should libcurl find it
// malformed.
Bytes fetchDocument(const std::string& url,
                    const FetchLimits& limits = kFetchLimits);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_FETCH_HPP
