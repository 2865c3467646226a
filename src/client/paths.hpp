// The service's paths, shared by the free queries and the Client.
#ifndef BEACON_CLIENT_PATHS_HPP
#define BEACON_CLIENT_PATHS_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "text/decimal.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

inline constexpr std::string_view kLastPath = "/rest/record/last";
inline constexpr std::string_view kCurrentPath = "/rest/record/";
inline constexpr std::string_view kPreviousPath = "/rest/record/previous/";
inline constexpr std::string_view kNextPath = "/rest/record/next/";
inline constexpr std::string_view kStartChainPath = "/rest/record/start-chain/";

// `base`, then `path`, then `timeStamp` in decimal.
inline std::string urlOf(std::string_view base, std::string_view path,
                         std::int64_t timeStamp) {
  std::string url;
  url.reserve(base.size() + path.size() + 20);
  url += base;
  url += path;
  url += Decimal(timeStamp).view();
  return url;
}

// `path`, then `timeStamp` in decimal: what follows a Client's base.
inline std::string pathOf(std::string_view path, std::int64_t timeStamp) {
  std::string text;
  text.reserve(path.size() + 20);
  text += path;
  text += Decimal(timeStamp).view();
  return text;
}

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_PATHS_HPP
