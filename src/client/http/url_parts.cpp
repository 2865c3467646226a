#include "client/http/url_parts.hpp"

#include <curl/curl.h>

#include <memory>
#include <new>

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

// The part, if the URL has it.
std::optional<std::string> partOf(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(url, part, &raw, 0);
  const std::unique_ptr<char, TextDeleter> text(raw);
  if (code == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLUE_OK || !text) return std::nullopt;
  return std::string(text.get());
}

}  // namespace

std::optional<UrlParts> splitUrl(std::string_view url) {
  const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) throw std::bad_alloc();
  const std::string text(url);
  // The path as written: its dot segments are the caller's to judge.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
  if (code == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  const std::optional<std::string> scheme = partOf(handle.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  parts.scheme = *scheme;
  parts.userInfo = partOf(handle.get(), CURLUPART_USER) ||
                   partOf(handle.get(), CURLUPART_PASSWORD) ||
                   partOf(handle.get(), CURLUPART_OPTIONS);
  parts.path = partOf(handle.get(), CURLUPART_PATH).value_or("/");
  // libcurl drops an empty fragment, and keeps an empty query as none: the
  // text says whether either was there.
  parts.query = partOf(handle.get(), CURLUPART_QUERY) ||
                partOf(handle.get(), CURLUPART_FRAGMENT) ||
                url.find_first_of("?#") != std::string_view::npos;
  return parts;
}

}  // namespace Net::Beacon::detail
