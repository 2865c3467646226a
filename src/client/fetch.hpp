// One HTTP exchange for a record document.
#ifndef BEACON_CLIENT_FETCH_HPP
#define BEACON_CLIENT_FETCH_HPP

#include <string>

#include "beacon/beacon.hpp"

namespace Net::Beacon::detail {

// GETs `url` with libcurl's default headers and returns the body exactly as
// received, whatever the status code. A fresh handle, and so a fresh
// connection, for every call.
//
// Throws `FetchError` with libcurl's text when the exchange fails,
// `std::bad_alloc` when memory runs out, and `std::invalid_argument` naming
// the URL should libcurl find it malformed.
Bytes fetchDocument(const std::string& url);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_FETCH_HPP
