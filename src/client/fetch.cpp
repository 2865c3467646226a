#include "client/fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace Net::Beacon {

FetchError::FetchError(const std::string& description)
    : std::runtime_error(description),
      description_(std::make_shared<const std::string>(description)) {}

namespace detail {

namespace {

// libcurl's global state, set up once whichever thread queries first; never
// torn down, since other threads may still be querying at exit.
CURLcode globalInit() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

struct Body {
  Bytes bytes;
  std::size_t maxSize;
  bool tooLarge = false;
  bool outOfMemory = false;
};

// Exceptions must not cross libcurl's C frames: a failure is noted and the
// transfer stopped by returning a short count instead.
extern "C" std::size_t appendBody(char* data, std::size_t size,
                                  std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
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

struct HandleDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

void check(CURLcode code) {
  if (code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLE_OK) throw FetchError(curl_easy_strerror(code));
}

}  // namespace

Bytes fetchDocument(const std::string& url, const FetchLimits& limits) {
  check(globalInit());
  const std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  if (!handle) throw std::bad_alloc();
  CURL* const h = handle.get();

  Body body{{}, limits.maxBody};
  char error[CURL_ERROR_SIZE] = "";
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error));
  check(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody));
  check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &body));
  // libcurl's advice for threaded programs: no signals for its time-outs.
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // Plain http only, also through a proxy, and no redirect is followed (the
  // default, kept): the body of a 3xx reply is what gets decoded.
  check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http"));
  check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         limits.connectTimeoutMs));
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds));

  const CURLcode code = curl_easy_perform(h);
  if (body.outOfMemory || code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (body.tooLarge) {
    throw FetchError("beacon: response body exceeds " +
                     std::to_string(limits.maxBody) + " bytes");
  }
  if (code == CURLE_URL_MALFORMAT) {
    throw std::invalid_argument("beacon: malformed URL: " + url);
  }
  if (code != CURLE_OK) {
    throw FetchError(error[0] != '\0' ? error : curl_easy_strerror(code));
  }
  return std::move(body.bytes);
}

}  // namespace detail
}  // namespace Net::Beacon
