/// @file
/// beacon: a Client for a service at an address chosen at run time.
///
/// Included by \<beacon/beacon.hpp\>; it may also be included on its own.
///
/// The free queries ask the host fixed when the library was built, over plain
/// HTTP, with a fresh connection each time. A `Client` asks the service at
/// any `http://` or `https://` address, keeps its connections open between
/// calls, fetches many records at once and walks stretches of the chain.
///
/// Example: a day of records, fetched and checked.
///
/// @code{.cpp}
///   using namespace Net::Beacon;
///   const Client client("https://beacon.example.org");
///   const PublicKey key = PublicKey::fromPem(pemTextOfTheServiceKey);
///   const std::optional<Record> last = client.getLastRecord();
///   if (!last) return;  // the service sent no record
///   const std::int64_t end = last->timeStamp();
///   const std::vector<Record> day = client.getChain(end - 86400, end);
///   if (const auto flaw = checkChain(day, key)) {
///     std::cerr << "record " << flaw->index << ": " << flaw->flaw << '\n';
///   }
/// @endcode

#ifndef BEACON_CLIENT_HPP
#define BEACON_CLIENT_HPP

#include <chrono>       // std::chrono::milliseconds, std::chrono::seconds
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t
#include <functional>   // std::function
#include <initializer_list>  // std::initializer_list
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <span>         // std::span
#include <stop_token>   // std::stop_token
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "beacon/events.hpp"
#include "beacon/export.hpp"
#include "beacon/queries.hpp"  // FetchError
#include "beacon/record.hpp"
#include "beacon/verify.hpp"  // PublicKey, CheckError

namespace Net::Beacon::inline BEACON_ABI {

/// How a `Client` reaches its service. The constructor of `Client` throws
/// `std::invalid_argument`, naming the option, for a value out of range.
struct ClientOptions {
  /// A PEM file of certificates to trust for `https` instead of the system's
  /// store; empty for the system's. Peer and host are always verified.
  std::string caFile{};
  /// How many connections the `Client` keeps open at most, across all its
  /// calls and threads at once; a call that needs one while all are busy
  /// waits for one. At least 1.
  int maxConnections = 16;
  /// How many threads `getRecords` spreads a batch over, the calling thread
  /// among them, each with its share of the connections: 0 (the default)
  /// for one for every 4 connections, at most the machine's hardware
  /// threads; 1 for the calling thread alone, so that no thread is started.
  /// Never more than the connections the batch has, nor more than one for
  /// every 16 time stamps of the batch. At least 0.
  int threads = 0;
  /// To set up a connection (TLS handshake included). Positive.
  std::chrono::milliseconds connectTimeout{30000};
  /// The stall guard: an exchange fails when under 1 byte a second arrives
  /// for this long (libcurl counts it in whole seconds, so it is rounded up
  /// to one). Positive.
  std::chrono::milliseconds stallTimeout{30000};
  /// For the whole exchange, however it trickles. Positive.
  std::chrono::milliseconds deadline{120000};
  /// The largest body taken, after a gzip transfer coding is decoded; a
  /// longer one fails the exchange. At least 1.
  std::size_t maxBodyBytes = std::size_t{1} << 20;
  /// The User-Agent header; empty for none (libcurl's default headers). No
  /// control characters.
  std::string userAgent{};
  /// The proxy every exchange goes through ("http://proxy.example:3128", or
  /// any scheme libcurl takes); empty for libcurl's own rules, the proxy
  /// variables (`http_proxy`, `https_proxy`, `all_proxy`). A proxy set here
  /// overrides those variables; `no_proxy` still applies. No control
  /// characters.
  std::string proxy{};
  /// How many times an exchange that got no record is tried again: one
  /// that failed with kind `connect` or `timeout`, or whose reply was a
  /// 408, 429 or 5xx status without a record. Never one that got a record,
  /// nor one cut short after its reply began. The first pause is
  /// `retryPause`, each next one twice as long (a day at most), each with
  /// random jitter of up to half the pause added; a 429 or 503 with a
  /// `Retry-After` (seconds, or an HTTP date) is asked again after the pause
  /// it names instead, and fails at once when that is longer than
  /// `maxRetryAfter`. While such a pause lasts, no call of the Client asks
  /// the service (of several bases, the one that asked for it). With
  /// several bases, the retries come once every base was asked (see
  /// `Client`). At least 0 all.
  int retries = 2;
  /// The first pause before a try again (see `retries`).
  std::chrono::milliseconds retryPause{200};
  /// The longest `Retry-After` pause taken (see `retries`).
  std::chrono::milliseconds maxRetryAfter{60000};
  /// The service's key, for a checking Client: then every record a member
  /// returns has passed `checkRecord` and fits the question asked (below),
  /// and the records of `getChain` also link, each to the one before; a
  /// record that does not raises `CheckError`. Without a key, records are
  /// returned as sent.
  std::optional<PublicKey> key{};
  /// An archive file (\<beacon/archive.hpp\>) to read through; empty for none.
  /// The constructor opens it (made when missing) and throws its
  /// `ArchiveError` for a file that is not one. Then `getCurrentRecord` and
  /// `getRecords` answer from it where it holds the record, and `getChain`
  /// (and a watch catching up) takes from it the records of the unbroken
  /// stretches it holds; the service is asked only for the rest, and what it
  /// sends is added: a checking Client adds only records that checked out
  /// (and what a checking watch fetches, not at all).
  /// A checking Client checks archived records as it checks fetched ones,
  /// but for the records of a single query or of `getRecords` at or under
  /// the archive's checkpoint for the same key, which it trusts (a walk
  /// checks every record). The archive is shared by the Client's calls and
  /// threads, each use in turn. A call that cannot read or add to the
  /// archive (another writer holding it past its wait, a full disk) throws
  /// its `ArchiveError`.
  std::string archive{};
  /// Told of what the Client does (\<beacon/events.hpp\>): each exchange's end,
  /// each retry and its pause, each `Retry-After`, and a watch's catch-ups,
  /// stale answers and clock; empty for none. Called on the thread that did
  /// the work, while it waits: the caller's, or one that `getRecords` or
  /// `getChain` started, so that calls of one Client from several threads,
  /// or a batch over several (`threads`), call it from several at once. It
  /// must not call the Client. What it throws ends the call that ran it
  /// (after every thread that call started has ended), reaching the caller
  /// as it was thrown, in place of the call's own outcome; the Client stays
  /// usable.
  std::function<void(const Event&)> onEvent{};
};

namespace detail {
struct BatchOutcome;
struct WalkOutcome;
struct StopOutcome;
struct BatchCheckOutcome;
}  // namespace detail

class Watch;

/// How a walk of `getChain` ended, when it did not fail.
enum class WalkEnd {
  to,        ///< it reached `to`: a record stamped `to`, or the next lies past
             ///< it (also for an empty range)
  chainEnd,  ///< the service has no next record (a 404, or a 2xx that is no
             ///< record), or gave one that does not move forward or whose
             ///< time stamp does not read (kept, for a check to show)
  sink,      ///< the sink returned false
};

/// One time stamp of a batch that has no record: its index in the batch and
/// why. A stamp the batch did not ask for, because an earlier failure stopped
/// it, has a `FetchError` of kind `other` saying so.
/// (Outside `BatchError`, whose type information is exported, so that the
/// standard templates the library makes for this type are not exported too.)
struct BatchFailure {
  /// The time stamp's index in the batch.
  std::size_t index;
  /// Why it has no record.
  FetchError error;
};

/// Raised by `getRecords` when exchanges failed (after their retries): what
/// did arrive is kept. `what()` names the first failed time stamp in the
/// order asked and its failure's text; `kind()` and `httpStatus()` are that
/// failure's.
class BEACON_API BatchError : public FetchError {
 public:
  /// One failed time stamp.
  using Failure = BatchFailure;

  /// `what()` is `description`; the status is that of the first failure.
  BatchError(const std::string& description, Kind kind,
             std::vector<std::optional<Record>> records,
             std::vector<Failure> failed);

  /// The records in the order asked: absent where the exchange failed or the
  /// reply was no record document.
  const std::vector<std::optional<Record>>& records() const noexcept;
  /// The failed time stamps, in the order asked.
  const std::vector<Failure>& failed() const noexcept;

 private:
  // Defined by the library, outside the class so that the standard
  // templates made for it are not exported with the class.
  using Outcome = detail::BatchOutcome;
  // Shared so that copying the exception cannot throw.
  std::shared_ptr<const Outcome> outcome_;
};

/// Raised by `getChain` when the walk fails part-way (after the retries),
/// or when the service gives as the next record one closer to the one
/// before than the frequency both give (kind `protocol`): it says how far
/// the walk got. `kind()` and `httpStatus()` are the failure's.
class BEACON_API WalkError : public FetchError {
 public:
  /// `what()` is `description`; `reached` and `chain` as below.
  WalkError(const std::string& description, Kind kind, int httpStatus,
            std::optional<std::int64_t> reached, std::vector<Record> chain);

  /// The time stamp of the last record the walk took (none when it took
  /// none, or when that record's stamp does not read).
  std::optional<std::int64_t> reached() const noexcept;
  /// Of the vector form, the records walked, in chain order; empty for the
  /// streaming form, which has handed them on.
  const std::vector<Record>& chain() const noexcept;

 private:
  std::shared_ptr<const detail::WalkOutcome> outcome_;  // copying never throws
};

/// Raised by a blocking call of a `Client` once its `stop` is requested
/// (`waitForRecord` and `Watch::next` return absent instead), within a
/// tenth of a second whatever it waits on: a connection, a reply, a retry's
/// pause or a name lookup. It holds what the call had, so that a stopped
/// call never looks complete. The Client stays usable.
class BEACON_API Stopped : public std::runtime_error {
 public:
  /// `what()` is `description`; the rest as below.
  explicit Stopped(const std::string& description,
                   std::vector<std::optional<Record>> records = {},
                   std::optional<std::int64_t> reached = std::nullopt,
                   std::vector<Record> chain = {});

  /// Of `getRecords`: the records in the order asked, absent where none
  /// had arrived; empty for the other calls.
  const std::vector<std::optional<Record>>& records() const noexcept;
  /// Of `getChain`: the time stamp of the last record the walk took, and,
  /// of the vector form, the records walked; none and empty otherwise.
  std::optional<std::int64_t> reached() const noexcept;
  /// Of the vector form of `getChain`: the records walked; empty otherwise.
  const std::vector<Record>& chain() const noexcept;

 private:
  std::shared_ptr<const detail::StopOutcome> outcome_;
};

/// A record of a checking `getRecords` that did not check out: its index in
/// the batch and its flaw.
struct BatchFlaw {
  /// The record's index in the batch.
  std::size_t index;
  /// What `checkRecord` found.
  Flaw flaw;
};

/// Raised by a checking `getRecords` when any record does not check out:
/// `flaw()` and `timeStamp()` are those of the first in the order asked, and
/// it holds the whole outcome: the records that checked out (absent where a
/// record was flawed, failed or was no record document), each flawed index
/// with its flaw, and each failed index with its `FetchError`.
class BEACON_API BatchCheckError : public CheckError {
 public:
  /// `flaw()`, `timeStamp()` and `what()` of the first record that did not
  /// check out; the outcome as below.
  BatchCheckError(Flaw flaw, std::int64_t timeStamp, const std::string& message,
                  std::vector<std::optional<Record>> records, std::vector<BatchFlaw> flawed,
                  std::vector<BatchFailure> failed);

  /// The records that checked out, in the order asked; absent elsewhere.
  const std::vector<std::optional<Record>>& records() const noexcept;
  const std::vector<BatchFlaw>& flawed() const noexcept;  ///< in the order asked
  /// The failed time stamps, in the order asked.
  const std::vector<BatchFailure>& failed() const noexcept;

 private:
  std::shared_ptr<const detail::BatchCheckOutcome> outcome_;
};

/// The service at one address, or at several: mirrors of one service, with
/// connections kept open between calls.
///
/// Several bases. They are asked in the order given: an exchange that fails
/// (kind `connect` or `timeout` before its reply, `tls`, or `status`) is
/// asked of the next base at once, and a base that failed is asked after the
/// others for a while (the pause of a retry, growing with its failures in a
/// row, a minute at most); one whose `Retry-After` holds it is not asked
/// until that has passed. The retries of `ClientOptions` come once every
/// base was asked. A reply that has no record is asked of the other bases
/// before it counts as "no record" (waiting for one that a `Retry-After`
/// holds, passing over one that failed lately), so that a mirror that lags
/// does not end a walk nor hold a watch back. Every record, whichever base
/// sent it, passes the same checks. `maxConnections` counts the connections
/// to all of them.
///
/// Every exchange has the limits of `ClientOptions` (by default those of the
/// free queries, \<beacon/queries.hpp\>), and no redirect is followed; only the
/// address's scheme is spoken. The proxy variables apply as libcurl reads
/// them (`http_proxy`, `https_proxy`, `all_proxy`, `no_proxy`), unless
/// `ClientOptions::proxy` names the proxy.
///
/// Connections: a `Client` never has more than `maxConnections` open at
/// once, whatever its calls and threads; it keeps them open between calls,
/// so a thread calling alone reuses the same connection call after call, and
/// a single query between two batches opens none. A kept connection that the
/// server closed is replaced without the caller seeing an error, and one on
/// which bytes wait, unasked, when the next request is to go is closed rather
/// than trusted for its reply. (Bytes that come while a reply is still being
/// read are the reply's excess: over plain HTTP libcurl drops the connection
/// for them; over TLS they may be taken into libcurl's buffers unseen.)
///
/// Thread safety: any number of threads may call one `Client` at once; a call
/// waits while all its connections are busy.
class Client {
 public:
  /// `base` is "http://" or "https://", a host (a name, an IPv4 address or a
  /// bracketed IPv6 address), an optional ":port" (1 to 65535) and an
  /// optional path under which the service's paths lie ("/beacon", or
  /// "/beacon/"; segments of a URL's path characters and %-escapes, none
  /// empty, "." or ".."), and nothing else: no user, query or fragment. It
  /// is split as libcurl splits URLs. The host goes to libcurl as it is
  /// written, so a name of digits and dots that libcurl reads as a numeric
  /// address ("2130706433", "127.1") is that address.
  /// Throws `std::invalid_argument`, quoting `base`, for anything else, and
  /// naming the option for an option out of range. Connects to nothing.
  BEACON_API explicit Client(std::string_view base, ClientOptions options = {});
  /// Over several bases, in order of preference, each as above; at least one
  /// and at most 64 (`std::invalid_argument` otherwise).
  BEACON_API explicit Client(std::span<const std::string> bases, ClientOptions options = {});
  /// The same, for bases written in place: `Client({"http://a", "http://b"})`.
  BEACON_API explicit Client(std::initializer_list<std::string_view> bases,
                             ClientOptions options = {});

  /// Movable; a moved-from Client may only be assigned to or destroyed.
  BEACON_API Client(Client&& other) noexcept;
  /// Takes `other`'s connections, closing this one's; `other` may then only
  /// be assigned to or destroyed.
  BEACON_API Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  /// Closes the connections. No call may still be running.
  BEACON_API ~Client();

  /// The base that answered last (the first one before any did), as the
  /// URLs of the queries begin: scheme in lower case, without a final "/"
  /// ("https://beacon.example.org:8443", "http://mirror.example.net/beacon").
  /// A copy: another thread's call may change it meanwhile.
  [[nodiscard]] BEACON_API std::string base() const;
  /// Every base, in order.
  [[nodiscard]] BEACON_API std::vector<std::string> bases() const;

  /// @name The five queries
  /// The five queries of the free functions, against the bases, on the same
  /// paths (after the base's own), with these differences:
  /// - A reply's status counts. A record document is taken whatever the
  ///   status; without one, a 404 or a 2xx is "no record" (absent), while
  ///   any other status fails the exchange (`FetchError` of kind `status`,
  ///   with `httpStatus()`), after its retries for a 408, 429 or 5xx.
  /// - The answer must fit the question: `getCurrentRecord(ts)` the record
  ///   stamped exactly `ts`, `getPreviousRecord(ts)` one stamped before `ts`,
  ///   `getNextRecord(ts)` one after it, `getStartChainRecord(ts)` one at or
  ///   before it, `getLastRecord()` any (one whose stamp does not read
  ///   cannot be judged, and is returned as sent). One that does not fit is
  ///   taken for a fault of the connection, which is closed, and the
  ///   question asked again on a new one, once; should the
  ///   second answer not fit either, `CheckError` with `Flaw::notAsked` for
  ///   a checking Client, `FetchError` of kind `protocol` otherwise, naming
  ///   the stamp asked and the stamp that came.
  /// - A checking Client (`ClientOptions::key`) returns only records that
  ///   pass `checkRecord` (and, for `getStartChainRecord`, have status code
  ///   1); any other raises `CheckError` with its flaw and the time stamp
  ///   asked for (0 for `getLastRecord`, unless the record's own reads).
  /// - `stop`: see `Stopped`.
  /// - Over several bases, absent only when no base asked has it (above);
  ///   `getLastRecord` is the newest of the first base that answers.
  /// - What the hook (`ClientOptions::onEvent`) throws, as it was thrown.
  /// An absent record stays absent. `std::bad_alloc` when memory runs out.
  //@{
  /// The newest record.
  [[nodiscard]] BEACON_API std::optional<Record> getLastRecord(std::stop_token stop = {}) const;
  /// The record stamped `timeStamp`.
  [[nodiscard]] BEACON_API std::optional<Record> getCurrentRecord(
      std::int64_t timeStamp, std::stop_token stop = {}) const;
  /// The record before `timeStamp`.
  [[nodiscard]] BEACON_API std::optional<Record> getPreviousRecord(
      std::int64_t timeStamp, std::stop_token stop = {}) const;
  /// The record after `timeStamp`.
  [[nodiscard]] BEACON_API std::optional<Record> getNextRecord(
      std::int64_t timeStamp, std::stop_token stop = {}) const;
  /// The first record of the chain that holds `timeStamp`.
  [[nodiscard]] BEACON_API std::optional<Record> getStartChainRecord(
      std::int64_t timeStamp, std::stop_token stop = {}) const;
  //@}

  /// The records at `timeStamps` (the `getCurrentRecord` path), in the order
  /// asked: absent where the reply is no record document. Runs as many
  /// exchanges at once as it has connections, from as many threads as
  /// `threads` says; every thread it starts has ended when it returns or
  /// throws. Each answer must fit its question, as for the queries. After an
  /// exchange fails with kind `connect`, `timeout` or `tls` (after its
  /// retries), or after 8 replies in a row that fail with kind `status`
  /// (the service is refusing), no further time stamp is asked. When any
  /// failed, throws `BatchError` once all have ended, with the records that
  /// arrived. A checking Client checks each record as it arrives and, when
  /// any does not check out, raises `BatchCheckError` (before any
  /// `BatchError`) with everything that arrived. Stopped: `Stopped` with the
  /// records that had arrived.
  [[nodiscard]] BEACON_API std::vector<std::optional<Record>> getRecords(
      std::span<const std::int64_t> timeStamps, std::stop_token stop = {}) const;

  /// The records whose time stamps lie in [from, to], in chain order: the
  /// first record at or after `from`, then each next record until the
  /// service has none or the next lies past `to`. Empty when `to < from`. A
  /// reply whose time stamp does not move forward (or does not read) is kept
  /// and ends the walk, so that `checkChain` shows it and no service can
  /// hold the walk forever; but a first record stamped before `from` is no
  /// answer to the walk's first question, and fails it (`WalkError` of kind
  /// `protocol`, or `CheckError` with `Flaw::notAsked` from a checking
  /// Client). A record closer to the one before than the frequency both give
  /// (the shorter, when they differ) is no step of a chain: the walk fails
  /// there (`WalkError` of kind `protocol`, naming both); one that gives a
  /// new frequency and keeps to it is walked on. A failed exchange is a failure, never the end
  /// of the chain: `WalkError`, after the retries, saying how far the walk
  /// got.
  ///
  /// From each record it has, the walk asks for the records the frequency
  /// says come next (time stamps `ts + k * frequency`, none past `to`),
  /// many at once over the Client's connections, and takes each that has
  /// the stamp asked, status code 0 and the output value of the record
  /// before as its previous output value; where one does not, it asks for
  /// the next record after the last one taken, and predicts again from
  /// there. The windows of predictions grow while they hold, up to four for
  /// each of `maxConnections` (at most 256): a gap or the end of the chain
  /// costs at most one window of requests.
  ///
  /// A checking Client checks every record and its link to the one before
  /// (`ChainChecker`, on all cores) before it is returned or handed on, and
  /// raises `CheckError` at the first that does not check out, with that
  /// record's time stamp (the one before's, when its own does not read).
  /// Stopped: `Stopped` with the records walked and the stamp reached.
  [[nodiscard]] BEACON_API std::vector<Record> getChain(std::int64_t from, std::int64_t to,
                                                        std::stop_token stop = {}) const;

  /// The same walk, handing consecutive parts of it to `sink` in chain
  /// order, each record once, as they are found; it stops, asking nothing
  /// more, when `sink` returns false. Says how the walk ended. Holds no more
  /// than a window of records, whatever the range. Throws as the vector
  /// form does (with nothing in `chain()`: every record taken has been
  /// handed on), and what `sink` throws.
  BEACON_API WalkEnd getChain(std::int64_t from, std::int64_t to,
                              const std::function<bool(std::span<const Record>)>& sink,
                              std::stop_token stop = {}) const;

  /// The record stamped exactly `timeStamp`, as soon as the service has it.
  /// It asks once, and when the record is not there yet, sleeps until
  /// `timeStamp` on the system clock and then asks again after pauses that
  /// start at about a second and double up to 30 seconds, each shortened by
  /// up to a quarter at random so that many waiting callers do not ask in
  /// step; the last one ends at `timeStamp + patience` (a negative patience
  /// counts as none). Absent when the record has not come by then, or as
  /// soon as `stop` is requested (within a tenth of a second, ending an
  /// exchange under way).
  /// A failed exchange, and an answer of another record (or of one whose
  /// stamp does not read), count as one that found nothing; `FetchError`
  /// (the last one's) only when every exchange begun in the `patience`
  /// before the last one began failed, the last one too. A checking Client
  /// passes over another record in the same way, and raises `CheckError`
  /// when the record stamped `timeStamp` does not pass `checkRecord`. Sleeps
  /// on the calling thread and starts none.
  [[nodiscard]] BEACON_API std::optional<Record> waitForRecord(
      std::int64_t timeStamp, std::chrono::seconds patience, std::stop_token stop = {}) const;

  /// A watch of the chain as it grows: the records stamped after `after`,
  /// or, without it, the records that appear after its first `next()`
  /// begins (the newest one then is not given; `getLastRecord` gives it).
  /// See `Watch`. Asks nothing until the first `next()`.
  [[nodiscard]] BEACON_API Watch watch(std::int64_t after) const;
  /// The watch without `after`, as above.
  [[nodiscard]] BEACON_API Watch watch() const;

 private:
  friend class Watch;  // follows the chain over the Client's connections
  struct State;  // defined by the library
  std::unique_ptr<State> state_;
};

/// The records of a chain as they appear, each once, in chain order (time
/// stamps strictly increasing, but for a record whose stamp does not read:
/// below) and none skipped, from `Client::watch`.
///
/// The timeline. The first `next()` asks for the newest record (of each base,
/// taking the latest) and the one before it, and anchors the watch's timeline, its reckoning of the
/// service's time, on them: the newest record's stamp then, or the system
/// clock's time when that lies between the stamp and the latest the next
/// record can be published, moving on with the steady clock from there
/// whatever the system clock does. So a system clock that is wrong, by a day
/// or more either way, costs nothing: `timelineAhead()` says how far off it
/// is. Records are taken to come a period apart: the smaller of the last
/// record's `frequency` (60 seconds when it does not read or is not
/// positive, an hour at most) and the spacing of the last two records met,
/// so that a frequency that overstates the spacing does not hold the watch
/// back.
///
/// Asking. `next()` sleeps until the record after the last one given is
/// published, then asks for it: about one request a record. It learns when
/// that is from the asks for the records it met: how long after its stamp
/// the service publishes a record (up to a fifth of the period, 10 seconds
/// at most), and asks a little after that, now and then a little earlier,
/// to follow a service that speeds up. Until it knows, it asks at the
/// record's stamp, then after pauses that double from a twentieth of the
/// period (from 20 ms to 250 ms). When more than one record is due, as after
/// a long pause between calls, the records in between are fetched as
/// `getChain` fetches them, many at once, a bounded window at a time.
///
/// Answers of no use. A failed exchange, an answer that is no record, a
/// record stamped at or before the last one given (a stale answer), a record
/// not come by the latest it can be published, and a record stamped more
/// than a period and a second past the timeline (not taken yet: as the
/// timeline starts no earlier than the newest record, no record that exists
/// is that far ahead) make it ask again after a pause that grows, with
/// random jitter, up to 30 seconds (up to the period when that is shorter,
/// but never under a second), and go on; none makes it give a record twice,
/// out of order, or stop. When answers past the timeline have gone on for 10
/// seconds with nothing taken, the chain has moved on without the timeline
/// (a service back from a pause): the watch anchors it again on the newest
/// record, should that be later, and goes on from the last record given.
/// A record whose time stamp does not read is given as the next one, once,
/// and the watch goes on from the stamp it was due at: the one exception to
/// increasing stamps, so that such a record cannot hold the watch for good.
///
/// With a checking Client (`ClientOptions::key`) every record given has
/// passed `checkRecord` and `checkLink` against the one given before it; at
/// a record that does not, `next()` raises `CheckError` (after giving the
/// sound records before it), and the next call asks again for the record
/// after the last one given; but a record whose stamp does not read is
/// raised once, and the watch goes on from the stamp it was due at, the
/// record after it linked to none. The first record given is linked to none
/// either.
///
/// A Watch keeps at most a window of records fetched and not yet given and,
/// for a checking Client, the last record it gave. It holds no thread; it
/// uses its Client's connections, and threads only as `getChain` does. It
/// uses the Client that made it, which must outlive it (or the Client that
/// one is moved to). One thread at a time may use a Watch.
class Watch {
 public:
  /// Movable; a moved-from Watch may only be assigned to or destroyed.
  BEACON_API Watch(Watch&& other) noexcept;
  /// Takes over `other`'s place in the chain; `other` may then only be
  /// assigned to or destroyed.
  BEACON_API Watch& operator=(Watch&& other) noexcept;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  BEACON_API ~Watch();

  /// The next record of the chain after the last one given (at first,
  /// after the watch's `after`, or after the newest record when the first
  /// call began), waiting for it as long as it takes; absent only when
  /// `stop` is requested, which it heeds at once (within a tenth of a
  /// second, ending the exchanges under way; the records a catch-up had
  /// already are given by the next call). Throws `CheckError` as above, and
  /// `std::bad_alloc` when memory runs out, having given no record it had
  /// (the next call gives it); a failed exchange is only tried again.
  [[nodiscard]] BEACON_API std::optional<Record> next(std::stop_token stop = {});

  /// How far the watch's timeline is ahead of the system clock (negative:
  /// behind), to within about a period; none before the first `next()` has
  /// anchored it. 0 while the system clock agrees with the service's newest
  /// record: a watch that gives nothing with 0 here watches a quiet service.
  /// A large figure says the system clock is wrong, or the service had
  /// published nothing for a while before the watch began.
  [[nodiscard]] BEACON_API std::optional<std::chrono::milliseconds> timelineAhead() const;

 private:
  friend class Client;
  struct State;  // defined by the library
  explicit Watch(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace Net::Beacon

#endif  // BEACON_CLIENT_HPP
