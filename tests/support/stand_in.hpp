// A local stand-in of the beacon service, for the tests and the demo.
//
// Listens on 127.0.0.1 only, on a port the OS picks unless one is given.
// Requests reach it through `http_proxy`, so it sees absolute-form request
// targets ("http://host/rest/record/last") and answers from the path alone.
#ifndef BEACON_TESTS_SUPPORT_STAND_IN_HPP
#define BEACON_TESTS_SUPPORT_STAND_IN_HPP

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace beacon_test {

// Ways for the stand-in to misbehave, for the client's failure paths.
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
};

class StandIn {
 public:
  // One synthetic chain of `chainLength` records, a minute apart, each
  // holding the previous one's output value.
  static constexpr std::int64_t kFirstTimeStamp = 1766246400;
  static constexpr std::int64_t kFrequency = 60;

  explicit StandIn(std::uint16_t port = 0, std::size_t chainLength = 8);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::string proxyUrl() const;  // "http://127.0.0.1:PORT"

  // The chain's record documents, oldest first, and their time stamps.
  const std::vector<std::string>& chain() const { return chain_; }
  std::int64_t timeStamp(std::size_t index) const {
    return kFirstTimeStamp + kFrequency * static_cast<std::int64_t>(index);
  }

  // From now on answer every request with this status and body; `serveChain`
  // goes back to answering from the chain.
  void serve(int status, std::string body);
  void serveChain();

  // From now on misbehave in this way (the body, where one is sent, is what
  // would be served otherwise). `trickleMs` paces `Fault::trickle`.
  void inject(Fault fault, int trickleMs = 1500);

  // The request lines received so far, in order of arrival. A long load
  // run turns the recording off, so as to measure the client's memory alone.
  std::vector<std::string> requestLines() const;
  void recordRequestLines(bool on);

 private:
  struct Reply {
    int status;
    std::string body;
  };
  Reply answer(const std::string& target) const;
  void serveConnections();
  void handle(int connection);
  void misbehave(int connection, Fault fault, const Reply& reply,
                 int trickleMs);
  bool stopping() const;

  std::vector<std::string> chain_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::thread> workers_;  // each accepts and answers in turn

  mutable std::mutex mutex_;
  std::optional<Reply> fixed_;
  Fault fault_ = Fault::none;
  int trickleMs_ = 1500;
  std::vector<std::string> requestLines_;
  bool recording_ = true;
  bool stopping_ = false;
};

// Points libcurl's proxy variable at `standIn` and clears `no_proxy`. Call it
// before any thread queries: the environment is not thread-safe to change.
void useProxy(const StandIn& standIn);
void useProxy(const std::string& proxyUrl);

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_STAND_IN_HPP
