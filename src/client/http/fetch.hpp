// One HTTP exchange for a record document, on a handle of its own.
#ifndef BEACON_CLIENT_FETCH_HPP
#define BEACON_CLIENT_FETCH_HPP

#include <string>

#include "beacon/record.hpp"
#include "client/http/exchange.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// GETs `url` with libcurl's default headers and returns the body exactly as
// received, whatever the status code. A fresh handle, and so a fresh
// connection, for every call. Only "http" is spoken, redirects are not
// followed and no content encoding is asked for. Throws as
// `Exchange::finish` does.
Bytes fetchDocument(const std::string& url,
                    const FetchLimits& limits = kFetchLimits);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_FETCH_HPP
