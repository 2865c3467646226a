/*
 * Indexes a chain of XML documents by time stamp and answers record paths from that index. The
 * constructor passes each document through `append`, which gives it the same position in `chain_`,
 * `stamps_` and `starts_` and maps a readable stamp to that position in `byStamp_`. `answer` cuts
 * the target down to a kind and a stamp, finds the stamp in the map and copies out the document at
 * its position. Nothing here locks, so an `append` must not overlap other calls on the same
 * object.
 */
#include "stand_in/service.hpp"

#include <charconv>
#include <iterator>
#include <utility>

#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace beacon_test {

namespace {

constexpr std::string_view kPrefix = "/rest/record/";

// The whole text must be one decimal number: "12a", an empty text and a value beyond 64 bits all
// give nullopt.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text of the first `element` of `document`, if it has one.
std::optional<std::string_view> elementText(std::string_view document,
                                            const std::string& element) {
  // The tag must match exactly, so an element with attributes is not found. The result is a view
  // into `document` and lasts no longer than it.
  const std::string open = "<" + element + ">";
  const auto start = document.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = document.find("</" + element + ">", start);
  if (end == std::string_view::npos) return std::nullopt;
  return document.substr(start + open.size(), end - start - open.size());
}

}  // namespace

const std::string kNotFound = "<error><message>no such record</message></error>";

std::string_view pathOf(std::string_view target) {
  if (!target.starts_with("http://")) return target;
  const auto slash = target.find('/', 7);
  return slash == std::string_view::npos ? "/" : target.substr(slash);
}

Service::Service(std::vector<std::string> documents) {
  chain_.reserve(documents.size());
  for (std::string& d : documents) append(std::move(d));
}

void Service::append(std::string document) {
  const auto stamp = elementText(document, "timeStamp");
  stamps_.push_back(stamp ? number(*stamp) : std::nullopt);
  starts_.push_back(elementText(document, "statusCode") == "1");
  // The size before the push is the new document's index, and `emplace` keeps the earlier entry
  // when a stamp repeats. `stamp` views `document`, so the move has to come last.
  if (stamps_.back()) byStamp_.emplace(*stamps_.back(), chain_.size());
  chain_.push_back(std::move(document));
}

const Signer& Service::signer() {
  // Making an RSA key takes a tenth of a second.
  static const Signer signer = Signer::generated();
  return signer;
}

std::string Service::documentOf(const Fields& fields) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + fields.document();
}

Service Service::made(std::size_t length, std::int64_t firstTimeStamp, std::int64_t frequency,
                      std::size_t gapEvery) {
  return Service(madeDocuments(signer(), length, firstTimeStamp, frequency, gapEvery));
}

std::vector<std::string> Service::madeDocuments(const Signer& signer, std::size_t length,
                                                std::int64_t firstTimeStamp,
                                                std::int64_t frequency, std::size_t gapEvery) {
  std::vector<int> statuses(length, 0);
  // With `length` 7 and `gapEvery` 3 the statuses are 1 0 0 2 0 0 2.
  for (std::size_t i = 1; gapEvery > 0 && i < length; ++i) {
    if (i % gapEvery == 0) statuses[i] = 2;
  }
  if (!statuses.empty()) statuses.front() = 1;  // the chain starts here
  std::vector<std::string> documents;
  documents.reserve(length);
  for (const Fields& f : signer.chain(statuses, firstTimeStamp, frequency,
                                      static_cast<unsigned>(length))) {
    documents.push_back(documentOf(f));
  }
  return documents;
}

const std::string& Service::publicKeyPem() {
  static const std::string pem = signer().publicKeyPem();
  return pem;
}

Reply Service::answer(std::string_view target) const {
  std::string_view path = pathOf(target);
  if (!path.starts_with(kPrefix)) return {404, kNotFound};
  path.remove_prefix(kPrefix.size());
  if (path == "last") return chain_.empty() ? Reply{404, kNotFound} : Reply{200, chain_.back()};

  const auto word = path.find('/');
  const std::string_view kind = word == std::string_view::npos ? "" : path.substr(0, word);
  const auto ts = number(word == std::string_view::npos ? path : path.substr(word + 1));
  if (!ts) return {400, kNotFound};

  // With stamps 60, 120 and 180, "next/120" gives 180 and "previous/120" gives 60. An unknown kind
  // leaves `found` at the end, hence a 404.
  auto found = byStamp_.end();
  if (kind.empty()) {
    found = byStamp_.find(*ts);
  } else if (kind == "next") {
    found = byStamp_.upper_bound(*ts);
  } else if (kind == "previous") {
    found = byStamp_.lower_bound(*ts);
    // Nothing precedes the first entry, and stepping back from it would be undefined. A stamp past
    // the newest steps back from the end to the newest.
    found = found == byStamp_.begin() ? byStamp_.end() : std::prev(found);
  } else if (kind == "start-chain" && !byStamp_.empty() && *ts <= byStamp_.rbegin()->first) {
    // The latest start at or before `ts`, within the chain.
    for (auto it = byStamp_.upper_bound(*ts); it != byStamp_.begin();) {
      // `upper_bound` is one past the candidates, so the step back comes before the read.
      if (starts_[(--it)->second]) {
        found = it;
        break;
      }
    }
  }
  if (found == byStamp_.end()) return {404, kNotFound};
  return {200, chain_[found->second]};
}

}  // namespace beacon_test
