#include <string>
#include <string_view>

#include "beacon/beacon.hpp"
#include "client/fetch.hpp"
#include "record/decimal.hpp"

namespace Net::Beacon {

namespace {

// The service's host, fixed when the library is built.
constexpr std::string_view kBeaconHost = BEACON_HOST;

std::optional<Record> query(std::string_view path) {
  std::string url = "http://";
  url += kBeaconHost;
  url += path;
  return getRecord(detail::fetchDocument(url));
}

std::optional<Record> query(std::string_view prefix, std::int64_t timeStamp) {
  std::string path(prefix);
  path += detail::Decimal(timeStamp).view();
  return query(path);
}

}  // namespace

std::optional<Record> getLastRecord() { return query("/rest/record/last"); }

std::optional<Record> getCurrentRecord(std::int64_t timeStamp) {
  return query("/rest/record/", timeStamp);
}

std::optional<Record> getPreviousRecord(std::int64_t timeStamp) {
  return query("/rest/record/previous/", timeStamp);
}

std::optional<Record> getNextRecord(std::int64_t timeStamp) {
  return query("/rest/record/next/", timeStamp);
}

std::optional<Record> getStartChainRecord(std::int64_t timeStamp) {
  return query("/rest/record/start-chain/", timeStamp);
}

}  // namespace Net::Beacon
