// A local stand-in of the beacon service, for the tests, the demo and the
// benchmarks.
//
// Listens on 127.0.0.1 only, on a port the OS picks unless one is given,
// speaking HTTP/1.1 with kept-alive connections, or HTTPS with a certificate
// made for this process. Requests reach it directly or through
// `http_proxy`, so it takes absolute-form request targets
// ("http://host/rest/record/last") too and answers from the path alone. Its
// chain is signed in the service's format with a key made for this process.
// Each open connection is served by a thread of its own, so that replies
// held back on one hold up no other.
//
// A live stand-in (StandInOptions::live) grows its chain on the system
// clock (or one set ahead or behind it), one signed record every
// `frequency` seconds, published at its stamp or a while after, and takes
// faults that last a while (failFor, staleFor, skipNext), for code that
// follows the chain as it grows.
#ifndef BEACON_STAND_IN_STAND_IN_HPP
#define BEACON_STAND_IN_STAND_IN_HPP

#include <chrono>  // std::chrono::milliseconds
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_test {

// Ways for the stand-in to misbehave, for the client's failure paths. The
// first ones end the connection after the misdeed.
enum class Fault {
  none,              // answer properly
  closeAtOnce,       // read the request, close without a byte
  resetMidHeaders,   // half a status line and headers, then a reset
  shortBody,         // Content-Length longer than the body sent
  brokenChunks,      // chunked encoding with a chunk size that is not hex
  notHttp,           // a reply that is not HTTP at all
  silent,            // accept, read, never answer
  trickle,           // headers, then one body byte per trickle interval
  endless,           // a chunked body that never ends
  http10,            // HTTP/1.0 without a length: body ended by close
  longHeader,        // a header line of 200 KiB
  // Proper answers, but connections do not last:
  closeAfterReply,   // "Connection: close" on every reply, then close
  dropIdle,          // close a connection idle for 20 ms, without notice
  closeSometimes,    // after one reply in 20, drawn, close without notice
  // Proper answers, and one more that was not asked for:
  extraReply,        // after a connection's first reply, a 200 of another record,
                     // in the same write or the `trickleMs` given later
  strayReplies,      // after every reply, a 200 of another record, from 0 to
                     // `trickleMs` later (drawn)
};

struct StandInOptions {
  std::uint16_t port = 0;       // 0: one the OS picks
  std::size_t chainLength = 8;  // records
  bool tls = false;             // HTTPS instead of HTTP
  std::int64_t frequency = 60;  // seconds between records
  // After every this many records (0: never), one is missing, and the
  // record after the gap has status 2. Not used by a live chain.
  std::size_t gapEvery = 0;
  // Grow the chain on the system clock (see StandIn's "live chain"): the
  // `chainLength` records made at the start end at the latest multiple of
  // `frequency` at or before now, rather than starting at kFirstTimeStamp.
  bool live = false;
  // Of a live chain: how long after its stamp each record is published, as
  // a service that takes a while to make one does (0: at its stamp).
  std::chrono::milliseconds publicationDelay{0};
  // Of a live chain: how far its clock runs ahead of the system clock
  // (negative: behind), as a service's does for a client whose clock is
  // wrong.
  std::chrono::milliseconds clockAhead{0};
  // Of a live chain: the key that signs it, as a PEM private RSA key, so
  // that a chain started again is signed by the same key (empty: the key
  // made for this process). The constructor throws std::runtime_error when
  // it does not read.
  std::string privateKeyPem{};
  // A path the service lies under, as behind a reverse proxy ("/mirror"):
  // a request for a path not under it is answered with a 404 page. Part of
  // `baseUrl`.
  std::string pathPrefix{};
};

class StandIn {
 public:
  // The chain: records `frequency` seconds apart (a minute unless asked
  // otherwise) from kFirstTimeStamp, the first starting a chain (status
  // 1), each other holding the previous one's output value (status 0, or 2
  // after a gap).
  static constexpr std::int64_t kFirstTimeStamp = 1766246400;
  static constexpr std::int64_t kFrequency = 60;

  // Throws std::system_error when it cannot listen, std::runtime_error
  // when the TLS identity cannot be made.
  explicit StandIn(std::uint16_t port = 0, std::size_t chainLength = 8);
  explicit StandIn(const StandInOptions& options);
  // Serves `documents`, oldest first, as its chain (found as `serveRecords`
  // finds them), signed by the key of `publicKeyPem`: a chain made
  // beforehand, such as one kept by chain_cache.hpp. The options' shape of
  // a chain, `live` among it, is not used.
  StandIn(const StandInOptions& options, std::vector<std::string> documents,
          std::string publicKeyPem);
  // Ends every connection, whatever it waits for, and every thread.
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::uint16_t port() const;
  std::string proxyUrl() const;  // "http://127.0.0.1:PORT"
  std::string baseUrl() const;   // the same, "https://..." with TLS, and the path prefix
  // With TLS: a PEM file holding the certificate, to trust it by; it lasts
  // as long as the process.
  const std::string& caFile() const;
  // The public key that signed the chain, as a PEM "PUBLIC KEY" block.
  const std::string& publicKeyPem() const;

  // The chain's record documents, oldest first, and their time stamps. Of a
  // live chain, the records made at the start only (they stay valid while
  // it grows): see `chainNow`.
  const std::vector<std::string>& chain() const;
  std::int64_t timeStamp(std::size_t index) const;

  // A live chain: at the start, `chainLength` records, the last stamped at
  // the latest multiple of `frequency` whose publication time has come, the
  // first with status 1. From then on, the record stamped with each later
  // multiple T is served from its publication time, T plus
  // `publicationDelay`: signed, status 0, its previousOutputValue the output
  // of the record before. Its clock (seconds since the epoch) is the system
  // clock plus `clockAhead`. Records are made when a request (or a call here)
  // first finds them due, one signing each, under a lock, so an idle
  // stand-in catches up on its next request, a millisecond a record.
  //
  // A copy of the records served now, oldest first: of a live chain, grown
  // to the clock's time (without a record skipNext holds back); otherwise
  // the same as `chain` (not what serveRecords gave). Thread-safe.
  std::vector<std::string> chainNow() const;

  // Faults that last a while, to be called from a test's thread at any time,
  // while requests are served. Each lasts `duration` from the call; a later
  // call of the same one starts its time again (0: ends it now). Above the
  // others: a failure, then a stale answer, then serve/serveBy/serveRecords,
  // then the chain; `inject`'s fault still spoils what is sent.
  //
  // For `duration`, every exchange fails: the connection is closed as soon
  // as a request has been read, without a reply (the request is counted).
  void failFor(std::chrono::milliseconds duration);
  // For `duration`, every request, whatever its path, is answered 200 with
  // the record that was the newest of the chain served when the call was
  // made: of a growing chain, an older or a repeated record (a 404 page
  // while the chain served has none).
  void staleFor(std::chrono::milliseconds duration);
  // Live chains only (std::logic_error otherwise). The next record due (the
  // first stamp after the newest record made) is never made, leaving a gap
  // in the stamps; the one after it has status 2, its previousOutputValue
  // the output of the record before the gap (as checkLink takes it), and is
  // served only from `late` after its publication time, so that until then the
  // newest record is still the one before the gap; records due meanwhile
  // come with it. A skip whose record is not yet due is replaced by the
  // next call.
  void skipNext(std::chrono::milliseconds late = std::chrono::milliseconds(0));

  // From now on answer every `every`-th request (1: each; 0: none again),
  // counted from this call, with `status`, an HTML page and, when given, a
  // `Retry-After` header of that text, as a service that limits its rate
  // or is restarting does. Above serve/serveBy/serveRecords, below failFor.
  void refuse(std::size_t every, int status = 429, std::string retryAfter = {});

  // From now on answer every request with this status and body; `serveChain`
  // goes back to answering from the chain.
  void serve(int status, std::string body);
  // From now on answer from these record documents as the chain, oldest
  // first, each found by the time stamp it holds (one whose stamp does not
  // read by none): the current, next, previous and start-chain paths by
  // their stamps, the last path with the last document.
  void serveRecords(std::vector<std::string> documents);
  // From now on answer each request with the body `answer` gives for its
  // path ("/rest/record/next/5"), a 404 page where it gives none.
  using Answer = std::function<std::optional<std::string>(std::string_view path)>;
  void serveBy(Answer answer);
  void serveChain();

  // From now on misbehave in this way (the body, where one is sent, is what
  // would be served otherwise). `trickleMs` paces `Fault::trickle`, and
  // delays the stray reply of `Fault::extraReply` (0: sent with the reply).
  void inject(Fault fault, int trickleMs = 1500);
  // From now on wait this long before each reply.
  void delayReplies(int ms);
  // From now on hold each reply until `together` requests wait for theirs,
  // then give them all (0: do not). A client that leaves a place empty
  // while it waits keeps the others held; after a second they are given
  // anyway, and counted in `holdsGivenUp`.
  void holdReplies(std::size_t together);
  std::size_t holdsGivenUp() const;

  // The request lines received so far, in order of arrival. A long load
  // run turns the recording off, so as to measure the client's memory alone.
  std::vector<std::string> requestLines() const;
  void recordRequestLines(bool on);
  // The requests received so far, recorded or not: failed and stale ones too.
  std::size_t requestsReceived() const;

  // Connections accepted so far, open now, and the most open at once. A
  // connection the client has closed counts as closed from then on, even
  // while the stand-in has yet to notice, so on loopback a client that
  // closes one and opens the next is never seen to hold both.
  std::size_t connectionsAccepted() const;
  std::size_t connectionsOpen() const;
  std::size_t mostConnectionsAtOnce() const;
  // Starts the most-at-once figure again from the connections open now, to
  // measure one phase of a test.
  void resetMostConnectionsAtOnce();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Points libcurl's proxy variable at `standIn` and clears `no_proxy`. Call it
// before any thread queries: the environment is not thread-safe to change.
void useProxy(const StandIn& standIn);
void useProxy(const std::string& proxyUrl);
// Clears the proxy variables, so that requests go straight to their host.
void useNoProxy();

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_STAND_IN_HPP
