#include "client/http/exchange.hpp"

#include "client/http/error_kind.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// Exceptions must not cross libcurl's C frames: a failure is noted and the
// transfer stopped by returning a short count instead.
extern "C" std::size_t appendBody(char* data, std::size_t size,
                                  std::size_t count, void* user) {
  auto* body = static_cast<Exchange::Body*>(user);
  const std::size_t length = size * count;
  if (length > body->maxSize - body->bytes.size()) {
    body->tooLarge = true;
    return 0;
  }
  try {
    body->bytes.append(data, length);
  } catch (const std::bad_alloc&) {
    body->outOfMemory = true;
    return 0;
  }
  return length;
}

void check(CURLcode code) {
  if (code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLE_OK) throw FetchError(curl_easy_strerror(code));
}

}  // namespace

void initLibcurl() {
  // Never torn down, since other threads may still be fetching at exit.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  check(code);
}

Exchange::Exchange(const Transport& transport)
    : transport_(transport), body_{{}, transport.limits.maxBody} {
  initLibcurl();
  handle_.reset(curl_easy_init());
  if (!handle_) throw std::bad_alloc();
  configure();
}

void Exchange::configure() {
  CURL* const h = handle_.get();
  const FetchLimits& limits = transport_.limits;
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_));
  check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody));
  check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_));
  // libcurl's advice for threaded programs: no signals for its time-outs.
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // Only the scheme asked for, also through a proxy, and no redirect is
  // followed (the default, kept): the body of a 3xx reply is what gets
  // decoded.
  check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, transport_.protocols));
  // HTTP/1.1 also over TLS, where libcurl would offer HTTP/2: a channel runs
  // one exchange at a time, so multiplexing would buy nothing, and its
  // frames between replies would look like stray bytes on a kept connection.
  check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         limits.connectTimeoutMs));
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds));
  check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.deadlineMs));
  // Peer and host are always verified (libcurl's defaults, made explicit so
  // that nothing here can turn them off).
  check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // No TLS session resumption: libcurl 7.88 frees the host name of a cached
  // session twice when memory runs out while it stores one. A channel keeps
  // its connection, so this costs a full handshake only on a reconnect.
  check(curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L));
  // A transfer stopped during a name lookup does not wait for the lookup's
  // thread to end, so that a stop is heeded at once.
  check(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
  if (!transport_.caFile.empty()) {
    // Instead of the system's store, not beside it: libcurl would also
    // search the directory of certificates it was built with.
    check(curl_easy_setopt(h, CURLOPT_CAINFO, transport_.caFile.c_str()));
    check(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
  }
  if (!transport_.userAgent.empty()) {
    check(curl_easy_setopt(h, CURLOPT_USERAGENT, transport_.userAgent.c_str()));
  }
  if (!transport_.proxy.empty()) {
    // In place of the proxy variables; libcurl still honours no_proxy.
    check(curl_easy_setopt(h, CURLOPT_PROXY, transport_.proxy.c_str()));
  }
}

void Exchange::prepare(std::string_view base, std::string_view path) {
  if (resetDue_) {
    curl_easy_reset(handle_.get());
    configure();
    // Only once every option took: a handle left half set up (without its
    // CA file, say, so trusting the system's store) is set up again next time.
    resetDue_ = false;
  }
  body_.bytes.clear();
  body_.tooLarge = body_.outOfMemory = false;
  error_[0] = '\0';
  // Into the buffer of the last URL: no allocation once it is long enough.
  url_.assign(base);
  url_.append(path);
  check(curl_easy_setopt(handle_.get(), CURLOPT_URL, url_.c_str()));
}

void Exchange::abandon() noexcept {
  Bytes().swap(body_.bytes);
  resetDue_ = true;
}

std::optional<std::chrono::seconds> Exchange::retryAfter() const noexcept {
  curl_off_t seconds = 0;
  // libcurl reads both forms of the header, 0 meaning none (or a date past).
  if (curl_easy_getinfo(handle_.get(), CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK ||
      seconds <= 0) {
    return std::nullopt;
  }
  // Any number of seconds may come; past a day it only says "much later",
  // and held there no sum with it can overflow.
  constexpr curl_off_t kDay = 86400;
  return std::chrono::seconds(std::min(seconds, kDay));
}

Bytes Exchange::finish(CURLcode code) {
  long status = 0;
  replied_ = curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
             status != 0;
  status_ = replied_ ? status : 0;
  long connects = 0;
  if (code != CURLE_OK ||
      curl_easy_getinfo(handle_.get(), CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK ||
      connects > 0) {
    resetDue_ = true;
  }
  if (code == CURLE_OK && !body_.tooLarge && !body_.outOfMemory) {
    return std::move(body_.bytes);
  }
  // Whatever failed, the buffer goes now rather than with the exchange.
  Bytes().swap(body_.bytes);
  if (body_.outOfMemory) throw std::bad_alloc();
  if (body_.tooLarge) {
    throw FetchError("beacon: response body exceeds " +
                         std::to_string(body_.maxSize) + " bytes",
                     FetchError::Kind::tooLarge);
  }
  if (code == CURLE_URL_MALFORMAT) {
    throw std::invalid_argument("beacon: malformed URL: " + url_);
  }
  if (code == CURLE_OUT_OF_MEMORY) {
    // libcurl says this for a status or header line over its limit, which
    // is the server's doing; a failed allocation of ours shows above.
    throw FetchError(
        "beacon: the reply's status or a header line is longer than libcurl "
        "takes (about 100 KiB), or memory ran out",
        FetchError::Kind::tooLarge);
  }
  const char* const text = error_[0] != '\0' ? error_ : curl_easy_strerror(code);
  throw FetchError(text, kindOf(code, text));
}

}  // namespace Net::Beacon::detail
