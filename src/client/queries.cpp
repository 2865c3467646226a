/*
 * Looks up single records: each call builds a URL on one fixed base, fetches the document there
 * and returns what getRecord makes of it.
 */
#include <string>
#include <string_view>

#include "beacon/queries.hpp"
#include "client/http/fetch.hpp"
#include "client/paths.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

// The service's address, its host fixed when the library is built.
constexpr std::string_view kBase = "http://" BEACON_HOST;

// The four stamped lookups below differ only in the `path` they pass here.
std::optional<Record> query(std::string_view path, std::int64_t timeStamp) {
  return getRecord(detail::fetchDocument(detail::urlOf(kBase, path, timeStamp)));
}

}  // namespace

std::optional<Record> getLastRecord() {
  // Built once, on the first call, as this URL holds no stamp; the language makes that
  // initialisation safe when threads race.
  static const std::string url = std::string(kBase) + std::string(detail::kLastPath);
  return getRecord(detail::fetchDocument(url));
}

std::optional<Record> getCurrentRecord(std::int64_t timeStamp) {
  return query(detail::kCurrentPath, timeStamp);
}

std::optional<Record> getPreviousRecord(std::int64_t timeStamp) {
  return query(detail::kPreviousPath, timeStamp);
}

std::optional<Record> getNextRecord(std::int64_t timeStamp) {
  return query(detail::kNextPath, timeStamp);
}

std::optional<Record> getStartChainRecord(std::int64_t timeStamp) {
  return query(detail::kStartChainPath, timeStamp);
}

}  // namespace Net::Beacon
