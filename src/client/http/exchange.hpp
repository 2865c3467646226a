// One libcurl easy handle set up with the library's limits, and what its
// transfers write into. The free queries perform one on a fresh exchange;
// a Client keeps exchanges and runs them through its channels.
#ifndef BEACON_CLIENT_EXCHANGE_HPP
#define BEACON_CLIENT_EXCHANGE_HPP

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "beacon/queries.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// What keeps a hostile or broken server from holding a call forever or
// filling memory. The free queries use `kFetchLimits`; a Client its
// options'.
struct FetchLimits {
  long connectTimeoutMs;  // to set up the connection
  long stallSeconds;      // fail when under 1 byte a second arrives this long
  long deadlineMs;        // for the whole exchange, however it trickles
  std::size_t maxBody;    // bytes of body at most
};

inline constexpr FetchLimits kFetchLimits{30'000, 30, 120'000, 1u << 20};

// How exchanges reach the service.
struct Transport {
  const char* protocols = "http";  // libcurl's list: "http" or "https"
  std::string caFile;              // PEM bundle to trust; empty: the system's
  std::string userAgent;           // empty: no User-Agent header
  std::string proxy;               // empty: the proxy variables, as libcurl reads them
  FetchLimits limits = kFetchLimits;
};

// libcurl's global state, set up once whichever thread comes first; throws
// when it cannot be.
void initLibcurl();

class Exchange {
 public:
  // `transport` must outlive the exchange.
  explicit Exchange(const Transport& transport);
  Exchange(const Exchange&) = delete;  // libcurl holds pointers into it
  Exchange& operator=(const Exchange&) = delete;

  CURL* handle() const noexcept { return handle_.get(); }

  // Readies the handle for a GET of `url` (`base` followed by `path`),
  // dropping any earlier body.
  void prepare(std::string_view url) { prepare(url, {}); }
  void prepare(std::string_view base, std::string_view path);

  // The body of the transfer that ended with `code`, exactly as received
  // and whatever the status. Throws `FetchError` of the failure's kind,
  // with libcurl's text (ours for the body cap and for a header over
  // libcurl's limit), when the exchange failed; `std::bad_alloc` when memory
  // ran out; `std::invalid_argument` for a URL that libcurl finds malformed.
  // The buffer of a failed body is released at once.
  Bytes finish(CURLcode code);

  // Forgets a transfer stopped half-way: its body's buffer goes at once, and
  // the handle is reset before its next use.
  void abandon() noexcept;
  // Whether the transfer that `finish` took got a status line: a reply,
  // however it then ended.
  bool replied() const noexcept { return replied_; }
  // That reply's status, 0 without one, and the pause its `Retry-After`
  // asks for (seconds, or an HTTP date), if it has one.
  long status() const noexcept { return status_; }
  std::optional<std::chrono::seconds> retryAfter() const noexcept;

  struct Body {
    Bytes bytes;
    std::size_t maxSize;
    bool tooLarge = false;
    bool outOfMemory = false;
  };

 private:
  struct HandleDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
  };

  // Every option the exchange needs, on a new or a reset handle.
  void configure();

  const Transport& transport_;
  // libcurl counts the reconnects of a handle's whole life and gives up
  // after a few, so a handle is reset after a transfer that opened a
  // connection (every reconnect opens one) or failed. Kept connections
  // cost no reset.
  bool resetDue_ = false;
  bool replied_ = false;
  long status_ = 0;
  // Declared before the handle, so that they outlive it: libcurl may write
  // to both until curl_easy_cleanup returns.
  char error_[CURL_ERROR_SIZE] = "";
  Body body_;
  std::string url_;
  std::unique_ptr<CURL, HandleDeleter> handle_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_EXCHANGE_HPP
