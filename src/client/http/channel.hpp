// One connection of a Client: a libcurl multi handle that keeps at most one
// connection open, and the exchange that runs over it, one at a time. A
// Client's cap on its connections is a cap on its channels; a loop drives
// several channels at once on one thread.
#ifndef BEACON_CLIENT_CHANNEL_HPP
#define BEACON_CLIENT_CHANNEL_HPP

#include <curl/curl.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/http/exchange.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  // `transport` must outlive the channel.
  explicit Channel(const Transport& transport);
  ~Channel();
  Channel(const Channel&) = delete;  // libcurl holds pointers to it
  Channel& operator=(const Channel&) = delete;

  // Starts a GET of `base` followed by `path`; the channel must be idle. A
  // kept connection on which bytes arrived that no request asked for is
  // closed first, so that a stray reply is never taken for this one's.
  void start(std::string_view base, std::string_view path);
  bool busy() const noexcept { return busy_; }
  // Stops the transfer under way, if any; its connection is closed.
  void cancel() noexcept;
  // Closes the kept connection before the next transfer: its last reply
  // was not the one asked for.
  void renew() noexcept { renewDue_ = true; }

  // The sockets the transfer waits on, appended to `fds`.
  void watch(std::vector<pollfd>& fds) const;
  // When libcurl wants to be called for its time-outs, if it does.
  std::optional<Clock::time_point> timer() const noexcept { return timer_; }

  // Drives the transfer after `socket` became ready (`flags` in libcurl's
  // CURL_CSELECT_ terms), or, for CURL_SOCKET_TIMEOUT, after its timer.
  void act(curl_socket_t socket, int flags);

  // The result of the transfer once it has ended, the channel idle again;
  // nothing while it runs.
  std::optional<CURLcode> result();

  Exchange& exchange() noexcept { return exchange_; }

 private:
  struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
  };

  // A multi handle set up for this channel; a new one closes the
  // connection of the old.
  std::unique_ptr<CURLM, MultiDeleter> makeMulti();
  // Whether the kept connection holds bytes that no request asked for.
  bool strayBytesWaiting() const noexcept;
  // Throws for a failed call of the multi handle, which is then replaced
  // before the next transfer.
  void noteFailure(CURLMcode code);

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* channel,
                      void* socketData) noexcept;
  static int onTimer(CURLM* multi, long timeoutMs, void* channel) noexcept;

  std::vector<pollfd> sockets_;          // libcurl's wishes: a few at most
  std::optional<Clock::time_point> timer_;
  // The socket of the connection left open after the last transfer; valid
  // until libcurl is next called on this channel.
  curl_socket_t kept_ = CURL_SOCKET_BAD;
  bool busy_ = false;
  bool renewDue_ = false;  // a new multi handle before the next transfer
  // Declared before the multi handle, so that it outlives it: the
  // connection is closed before the handle that used it goes.
  Exchange exchange_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_CHANNEL_HPP
