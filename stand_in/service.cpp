#include "stand_in/service.hpp"

#include <charconv>
#include <optional>

#include "stand_in/documents.hpp"
#include "stand_in/signer.hpp"

namespace beacon_test {

namespace {

constexpr std::string_view kPrefix = "/rest/record/";

// The key the chain is signed with: made once per process, since making an
// RSA key takes a tenth of a second.
const Signer& chainSigner() {
  static const Signer signer = Signer::generated();
  return signer;
}

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

const std::string kNotFound = "<error><message>no such record</message></error>";

Service::Service(std::size_t length, std::int64_t firstTimeStamp, std::int64_t frequency)
    : first_(firstTimeStamp), frequency_(frequency) {
  std::vector<int> statuses(length, 0);
  if (!statuses.empty()) statuses.front() = 1;  // the chain starts here
  for (const Fields& f : chainSigner().chain(statuses, firstTimeStamp, frequency,
                                             static_cast<unsigned>(length))) {
    chain_.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + f.document());
  }
}

const std::string& Service::publicKeyPem() {
  static const std::string pem = chainSigner().publicKeyPem();
  return pem;
}

Reply Service::answer(std::string_view path) const {
  // Absolute form through a proxy; the origin form is served all the same.
  if (path.starts_with("http://")) {
    const auto slash = path.find('/', 7);
    path = slash == std::string_view::npos ? "/" : path.substr(slash);
  }
  if (!path.starts_with(kPrefix)) return {404, kNotFound};
  path.remove_prefix(kPrefix.size());
  if (path == "last") return chain_.empty() ? Reply{404, kNotFound} : Reply{200, chain_.back()};

  const auto word = path.find('/');
  const std::string_view kind = word == std::string_view::npos ? "" : path.substr(0, word);
  const auto ts = number(word == std::string_view::npos ? path : path.substr(word + 1));
  if (!ts) return {400, kNotFound};

  const std::int64_t first = timeStamp(0);
  const std::int64_t last = timeStamp(chain_.size() - 1);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    const std::int64_t t = timeStamp(i);
    if ((kind.empty() && t == *ts) || (kind == "previous" && t < *ts) ||
        (kind == "next" && t > *ts && !found)) {
      found = i;  // "previous" keeps the latest earlier one
    }
  }
  if (kind == "start-chain" && *ts >= first && *ts <= last) found = 0;
  if (!found) return {404, kNotFound};
  return {200, chain_[*found]};
}

}  // namespace beacon_test
