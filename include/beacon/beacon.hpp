/// @file
/// beacon: a client for a public randomness-beacon service.
///
/// The service keeps a chain of signed records, each addressed by its time
/// stamp, and serves each one as an XML document over HTTP. This umbrella
/// header includes the whole public surface; each header may also be included
/// on its own:
///
/// @code{.unparsed}
///   <beacon/record.hpp>   the `Record` value type and its text form;
///   <beacon/decode.hpp>   the decoder `getRecord`;
///   <beacon/json.hpp>     `toJson`, the JSON form of a record;
///   <beacon/queries.hpp>  `FetchError` and the five queries of the host
///                         fixed at build time;
///   <beacon/verify.hpp>   checking records' signatures and the links of
///                         the chain;
///   <beacon/client.hpp>   a `Client` for a service at any address, with
///                         kept connections, batches and chain walks;
///   <beacon/draw.hpp>     draws from a record (integers, distinct values,
///                         an order) that anyone can recompute;
///   <beacon/archive.hpp>  an `Archive`: records kept in a file, their
///                         stretches, conflicts and checkpoints;
///   <beacon/version.hpp>  `BEACON_VERSION_STRING` and its numbers.
/// @endcode
///
/// Example: the newest records of a service, shown and checked.
///
/// @code{.cpp}
///   #include <beacon/beacon.hpp>
///   #include <iostream>
///
///   int main() {
///     using namespace Net::Beacon;
///     try {
///       const Client client("http://127.0.0.1:8080");
///       const std::optional<Record> last = client.getLastRecord();
///       if (!last) {
///         std::cerr << "the service sent no record\n";
///         return 1;
///       }
///       std::cout << *last << '\n';  // Record {version = "...", ...}
///     } catch (const FetchError& e) {
///       std::cerr << "no exchange: " << e.description() << '\n';
///       return 1;
///     }
///   }
/// @endcode

#ifndef BEACON_BEACON_HPP
#define BEACON_BEACON_HPP

#include "beacon/archive.hpp"
#include "beacon/client.hpp"
#include "beacon/decode.hpp"
#include "beacon/draw.hpp"
#include "beacon/events.hpp"
#include "beacon/json.hpp"
#include "beacon/queries.hpp"
#include "beacon/record.hpp"
#include "beacon/verify.hpp"
#include "beacon/version.hpp"

/// @mainpage
/// The API reference of beacon, made from the comments of its public
/// headers. beacon.hpp, the umbrella header, gives the overview and an
/// example; each header's page says what it holds, and Net::Beacon lists
/// every name.

/// @namespace Net
/// The project's names; the library's are in Net::Beacon.

/// @namespace Net::Beacon
/// Every name of the library. Each is declared in an inline namespace of
/// the version within it (BEACON_ABI), which code never needs to name.

#endif  // BEACON_BEACON_HPP
