// beacon: a Client for a service at an address chosen at run time.
//
// Included by <beacon/beacon.hpp>; it may also be included on its own.
//
// The free queries ask the host fixed when the library was built, over plain
// HTTP, with a fresh connection each time. A `Client` asks the service at
// any `http://` or `https://` address, keeps its connections open between
// calls, fetches many records at once and walks stretches of the chain.
//
// Example: a day of records, fetched and checked.
//
//   using namespace Net::Beacon;
//   const Client client("https://beacon.example.org");
//   const PublicKey key = PublicKey::fromPem(pemTextOfTheServiceKey);
//   const std::optional<Record> last = client.getLastRecord();
//   if (!last) return;  // the service sent no record
//   const std::int64_t end = last->timeStamp();
//   const std::vector<Record> day = client.getChain(end - 86400, end);
//   if (const auto flaw = checkChain(day, key)) {
//     std::cerr << "record " << flaw->index << ": " << flaw->flaw << '\n';
//   }

#ifndef BEACON_CLIENT_HPP
#define BEACON_CLIENT_HPP

#include <cstdint>      // std::int64_t
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "beacon/export.hpp"
#include "beacon/queries.hpp"  // FetchError
#include "beacon/record.hpp"

namespace Net::Beacon {

// How a `Client` reaches its service.
struct ClientOptions {
  // A PEM file of certificates to trust for `https` instead of the system's
  // store; empty for the system's. Peer and host are always verified.
  std::string caFile;
  // How many exchanges `getRecords` runs at once, and so how many
  // connections one call keeps open at most; at least 1.
  int maxConnections = 16;
  // How many threads `getRecords` spreads a batch over, the calling thread
  // among them, each with its share of the connections: 0 (the default)
  // for one for every 4 connections, at most the machine's hardware
  // threads; 1 for the calling thread alone, so that no thread is started.
  // Never more than `maxConnections`, nor more than one for every 16 time
  // stamps of the batch.
  int threads = 0;
};

// The service at one address, with connections kept open between calls.
//
// Every exchange has the free queries' limits (<beacon/queries.hpp>): 30 s
// to connect, libcurl's stall guard at 1 byte a second over 30 s, 120 s for
// the whole exchange, a body of at most 1 MiB, no redirect followed; only
// the address's scheme is spoken. The proxy variables apply as libcurl reads them (`http_proxy`,
// `https_proxy`, `all_proxy`, `no_proxy`).
//
// Thread safety: any number of threads may call one `Client` at once. It
// keeps a pool of lanes, each a libcurl multi handle with its open
// connections; a call takes the lane put back last, or makes one when none
// is idle, for its whole length and puts it back after (`getRecords` one
// lane for each of its threads). So no two calls ever share a lane, and a
// thread calling alone reuses the same connections call after call; calls
// made at once each have a lane of their own, and so connections of their
// own. A connection that the server closed is replaced without the caller
// seeing an error.
class Client {
 public:
  // `base` is "http://" or "https://", a host (a name, an IPv4 address or a
  // bracketed IPv6 address) and an optional ":port" (1 to 65535), and
  // nothing else: no user, path, query or fragment, not even a final "/".
  // The host goes to libcurl as it is written, so a name of digits and dots
  // that libcurl reads as a numeric address ("2130706433", "127.1") is that
  // address.
  // Throws `std::invalid_argument`, quoting `base`, for anything else, and
  // for `maxConnections` below 1 or `threads` below 0. Connects to nothing.
  BEACON_API explicit Client(std::string_view base, ClientOptions options = {});

  // Movable; a moved-from Client may only be assigned to or destroyed.
  BEACON_API Client(Client&& other) noexcept;
  BEACON_API Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Closes the connections. No call may still be running.
  BEACON_API ~Client();

  // The address, scheme in lower case: "https://beacon.example.org:8443".
  BEACON_API const std::string& base() const noexcept;

  // The five queries of the free functions, against `base()`: the same
  // paths, the body decoded whatever the status, `FetchError` only for a
  // failed exchange, `std::bad_alloc` when memory runs out.
  [[nodiscard]] BEACON_API std::optional<Record> getLastRecord() const;
  [[nodiscard]] BEACON_API std::optional<Record> getCurrentRecord(std::int64_t timeStamp) const;
  [[nodiscard]] BEACON_API std::optional<Record> getPreviousRecord(std::int64_t timeStamp) const;
  [[nodiscard]] BEACON_API std::optional<Record> getNextRecord(std::int64_t timeStamp) const;
  [[nodiscard]] BEACON_API std::optional<Record> getStartChainRecord(std::int64_t timeStamp) const;

  // The records at `timeStamps` (the `getCurrentRecord` path), in the order
  // asked: absent where the reply is not a record document. Runs up to
  // `maxConnections` exchanges at once, from as many threads as `threads`
  // says; every thread it starts has ended when it returns or throws. When
  // exchanges fail,
  // throws `FetchError` once all have ended, naming the first failed time
  // stamp in the order asked and libcurl's text for it.
  [[nodiscard]] BEACON_API std::vector<std::optional<Record>> getRecords(
      std::span<const std::int64_t> timeStamps) const;

  // The records whose time stamps lie in [from, to], in chain order: the
  // first record at or after `from`, then each next record until the reply
  // is absent or lies past `to`. Empty when `to < from`. A reply whose time
  // stamp does not move forward (or does not read) is kept and ends the
  // walk, so that `checkChain` shows it and no service can hold the walk
  // forever. Throws as the queries do.
  [[nodiscard]] BEACON_API std::vector<Record> getChain(std::int64_t from, std::int64_t to) const;


 private:
  struct State;  // defined by the library
  std::unique_ptr<State> state_;
};

}  // namespace Net::Beacon

#endif  // BEACON_CLIENT_HPP
