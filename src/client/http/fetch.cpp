/*
 * Runs a blocking GET on a local exchange, whose transport is declared first because the exchange
 * refers to it.
 */
#include "client/http/fetch.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

Bytes fetchDocument(const std::string& url, const FetchLimits& limits) {
  const Transport transport{"http", {}, {}, {}, limits};
  Exchange exchange(transport);
  exchange.prepare(url);
  return exchange.finish(curl_easy_perform(exchange.handle()));
}

}  // namespace Net::Beacon::detail
