/// @file
/// beacon: the five queries of the service at the host fixed at build time.
///
/// Each query fetches one record over plain HTTP from the host the library
/// was built for (CMake's `BEACON_HOST`), on a fresh connection. To ask a
/// service at an address chosen at run time, with kept connections, use a
/// `Client` (\<beacon/client.hpp\>).
///
/// Example:
///
/// @code{.cpp}
///   #include <beacon/queries.hpp>
///
///   try {
///     const std::optional<Net::Beacon::Record> last =
///         Net::Beacon::getLastRecord();
///     if (last) {
///       const auto before = Net::Beacon::getPreviousRecord(last->timeStamp());
///       if (before) std::cout << show(*before).size() << '\n';
///     }
///   } catch (const Net::Beacon::FetchError& e) {
///     std::cerr << "no exchange: " << e.description() << '\n';
///   }
/// @endcode

#ifndef BEACON_QUERIES_HPP
#define BEACON_QUERIES_HPP

#include <cstdint>    // std::int64_t
#include <optional>   // std::optional
#include <stdexcept>  // std::runtime_error
#include <string>     // std::string
#include <string_view>  // std::string_view

#include "beacon/decode.hpp"  // getRecord, which makes the queries' records
#include "beacon/export.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

/// Raised by a query when the HTTP exchange fails: the connection could not be
/// made, or broke, or the reply was not HTTP, or one of the limits was passed
/// (see the queries). `what()` (and `description()`, the same text) is
/// libcurl's text, or beacon's (beginning "beacon: ") for a body over the cap,
/// a status or header line over libcurl's limit for one line, and, from a
/// `Client`, a status that refuses, an answer that does not fit its question
/// and the time stamp a batch failed at. `kind()` says what failed, for a program to act on.
class BEACON_API FetchError : public std::runtime_error {
 public:
  /// What failed; `kindName` gives its name.
  enum class Kind {
    connect,   ///< no connection: the name did not resolve, or the connection
               ///< was refused, reset or closed before the reply was whole
    timeout,   ///< the connect time-out, the stall guard or the deadline
    tls,       ///< a TLS handshake failed or the peer did not verify
    tooLarge,  ///< the body cap, or a status or header line over libcurl's limit
    protocol,  ///< the reply was not HTTP, or not well-formed HTTP; from a
               ///< `Client`, also an answer that does not fit its question
    other,     ///< anything else
    status,    ///< from a `Client`: a reply that is no record, with a status
               ///< other than 2xx and 404 (see `httpStatus`)
  };

  /// `what()` is `description`; `httpStatus` is the status of the reply that
  /// failed the exchange, 0 when none did.
  explicit FetchError(const std::string& description, Kind kind = Kind::other,
                      int httpStatus = 0);

  /// The text of `what()`.
  std::string_view description() const noexcept { return what(); }
  /// What failed.
  Kind kind() const noexcept { return kind_; }
  /// The status of the reply that failed the exchange; 0 when there was
  /// none (the exchange failed before a reply, or not for its status).
  int httpStatus() const noexcept { return httpStatus_; }

 private:
  Kind kind_;
  int httpStatus_;
};

/// The kind's name as written in the code: "connect", "timeout", ...
[[nodiscard]] BEACON_API std::string_view kindName(FetchError::Kind kind) noexcept;

/// @name The five queries
/// The five queries. Each makes one HTTP GET of "http://" + the service's
/// host + a path, and returns what `getRecord` makes of the response body,
/// whatever the status code: absent when the body is not a record document
/// (a 404 page, say), present when it is (even from a 500). The record is
/// returned as sent; its `timeStamp` is not compared with the argument.
///
/// Time stamps go into the path in decimal: "-" for negatives, no leading
/// zeros, the whole 64-bit range.
///
/// Each call is one fresh exchange on the caller's thread: no connection,
/// cache or retry is kept between calls, and calls from any number of threads
/// may run at once. The standard proxy variables are honoured (`http_proxy`,
/// `no_proxy`), so a program behind a proxy needs no setting of ours.
///
/// Limits, so that no server can hold a call or fill memory: 30 s to connect;
/// libcurl's stall guard, which fails the exchange when its speed (averaged
/// over its last few seconds) stays under 1 byte a second for 30 s; 120 s for
/// the whole exchange, however it trickles; a body of at most 1 MiB (after a
/// gzip transfer coding, which is decoded); and libcurl's own caps on headers
/// (about 100 KiB a line, 300 KiB in all). Redirects are not followed (a 3xx
/// body is decoded as it is) and only http is spoken.
///
/// Throws `FetchError` when the exchange fails, `std::bad_alloc` when memory
/// runs out. A partial body is never decoded.
//@{

/// The newest record: path "/rest/record/last".
[[nodiscard]] BEACON_API std::optional<Record> getLastRecord();

/// The record at `timeStamp`: path "/rest/record/" + timeStamp.
[[nodiscard]] BEACON_API std::optional<Record> getCurrentRecord(std::int64_t timeStamp);

/// The record before `timeStamp`: path "/rest/record/previous/" + timeStamp.
[[nodiscard]] BEACON_API std::optional<Record> getPreviousRecord(std::int64_t timeStamp);

/// The record after `timeStamp`: path "/rest/record/next/" + timeStamp.
[[nodiscard]] BEACON_API std::optional<Record> getNextRecord(std::int64_t timeStamp);

/// The first record of the chain that holds `timeStamp`: path
/// "/rest/record/start-chain/" + timeStamp.
[[nodiscard]] BEACON_API std::optional<Record> getStartChainRecord(std::int64_t timeStamp);
//@}

}  // namespace Net::Beacon

#endif  // BEACON_QUERIES_HPP
