// The raw libcurl handle the query baselines use: a GET of one URL into a
// string, with nothing of the library's.
#ifndef BEACON_BENCH_RAW_CURL_HPP
#define BEACON_BENCH_RAW_CURL_HPP

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace beacon_bench {

inline std::size_t appendToString(char* data, std::size_t size,
                                  std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A new handle that GETs `url` into `*body` (which must outlive it).
inline CURL* rawHandle(const std::string& url, std::string* body) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendToString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return h;
}

}  // namespace beacon_bench

#endif  // BEACON_BENCH_RAW_CURL_HPP
