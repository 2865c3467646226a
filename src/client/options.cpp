#include "client/options.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

[[noreturn]] void refuse(const char* option, const std::string& rule,
                         const std::string& value) {
  throw std::invalid_argument("beacon: " + std::string(option) + " must be " + rule +
                              ", not " + value);
}

void atLeast(const char* option, long long least, long long value) {
  if (value < least) refuse(option, "at least " + std::to_string(least), std::to_string(value));
}

void positive(const char* option, std::chrono::milliseconds value) {
  if (value.count() <= 0) refuse(option, "positive", std::to_string(value.count()) + " ms");
}

// libcurl takes its limits as a long.
long clampedMs(std::chrono::milliseconds value) {
  return static_cast<long>(
      std::min<std::chrono::milliseconds::rep>(value.count(), std::numeric_limits<long>::max()));
}

}  // namespace

void checkOptions(const ClientOptions& options) {
  atLeast("maxConnections", 1, options.maxConnections);
  atLeast("threads", 0, options.threads);
  positive("connectTimeout", options.connectTimeout);
  positive("stallTimeout", options.stallTimeout);
  positive("deadline", options.deadline);
  if (options.maxBodyBytes == 0) refuse("maxBodyBytes", "at least 1", "0");
  atLeast("retries", 0, options.retries);
  atLeast("retryPause", 0, options.retryPause.count());
  atLeast("maxRetryAfter", 0, options.maxRetryAfter.count());
  // A header's text: a line break would start a header of the caller's
  // making, or a request.
  const auto control = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  };
  if (std::any_of(options.userAgent.begin(), options.userAgent.end(), control)) {
    throw std::invalid_argument("beacon: userAgent must hold no control character");
  }
  // libcurl takes it as a C string: a NUL would cut it short, unseen.
  if (std::any_of(options.proxy.begin(), options.proxy.end(), control)) {
    throw std::invalid_argument("beacon: proxy must hold no control character");
  }
}

Transport transportOf(const char* protocols, const ClientOptions& options) {
  const long stallMs = clampedMs(options.stallTimeout);
  // libcurl compares the stall in milliseconds, its seconds times 1000 in a
  // long: more seconds than that holds would wrap round and fail at once.
  const long stallSeconds = std::min(stallMs / 1000 + (stallMs % 1000 != 0 ? 1 : 0),
                                     std::numeric_limits<long>::max() / 1000);
  return Transport{protocols,
                   options.caFile,
                   options.userAgent,
                   options.proxy,
                   {clampedMs(options.connectTimeout), stallSeconds,
                    clampedMs(options.deadline), options.maxBodyBytes}};
}

}  // namespace Net::Beacon::detail
