// One libcurl multi handle with its open connections and the exchanges that
// run over them: what one call of a Client uses, alone, for its whole
// length.
#ifndef BEACON_CLIENT_LANE_HPP
#define BEACON_CLIENT_LANE_HPP

#include <curl/curl.h>
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "beacon/queries.hpp"
#include "client/http/exchange.hpp"

namespace Net::Beacon::detail {

class Lane {
 public:
  // Keeps the connections of a run open for the next one. `transport` must
  // outlive the lane.
  explicit Lane(const Transport& transport);
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // A failed exchange: its index and the description of its FetchError.
  using Failure = std::pair<std::size_t, std::string>;

  // URLs that several lanes fetch together, each taking the next one
  // whenever it has room, so that none is left with a tail of slow ones.
  struct Batch {
    std::span<const std::string> urls;
    std::atomic<std::size_t> next{0};
  };

  // GETs URLs of `batch` until none is left, at most `width` at once over
  // as many connections (the lane keeps no more open after), and hands each
  // body to `onBody(index, body)` as it arrives. Returns the exchanges that
  // failed with a FetchError, in the order of their indices; any other
  // exception (of `onBody`, or `std::bad_alloc`) ends the run and
  // propagates.
  std::vector<Failure> run(
      Batch& batch, int width,
      const std::function<void(std::size_t, Bytes&&)>& onBody);

  // One GET; throws its FetchError.
  Bytes fetch(const std::string& url);

 private:
  struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
  };

  // libcurl's socket interface: it names the sockets to watch and the time
  // to wait, and only the transfers whose sockets are ready are driven.
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* lane,
                      void* socketData) noexcept;
  static int onTimer(CURLM* multi, long timeoutMs, void* lane) noexcept;
  void act(curl_socket_t socket, int events, int& running);

  const Transport& transport_;
  // The sockets libcurl asked to watch, and for what. Kept here, not in an
  // epoll set, so that its many changes cost no system call; a lane has a
  // few connections at most.
  std::vector<pollfd> sockets_;
  std::vector<std::pair<curl_socket_t, int>> ready_;  // after a wait
  long timeoutMs_ = -1;  // libcurl's wish: -1 none, 0 at once
  // Declared before the multi handle, so that they outlive it: its
  // connections are closed before the handles that used them go.
  std::vector<std::unique_ptr<Exchange>> exchanges_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_LANE_HPP
