// What the stand-in serves: a chain of record documents, and the answer to
// each of the service's record paths from it.
#ifndef BEACON_STAND_IN_SERVICE_HPP
#define BEACON_STAND_IN_SERVICE_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_test {

class Signer;
struct Fields;

struct Reply {
  int status;
  std::string body;
};

// The page that goes with a 400 or a 404.
extern const std::string kNotFound;

// The path of a request target: the origin form as it is, the absolute form
// a proxy is sent ("http://host/rest/record/last") without its scheme and
// host.
std::string_view pathOf(std::string_view target);

class Service {
 public:
  // Answers from `documents`, the chain oldest first, found by the time
  // stamps they hold as read lightly here (the text of the first
  // <timeStamp> element, a decimal integer); one whose stamp does not read
  // is found by none, and of two with one stamp the first is.
  explicit Service(std::vector<std::string> documents);

  // `length` records `frequency` seconds apart from `firstTimeStamp`, the
  // first one starting a chain; after every `gapEvery` records (0: never)
  // one is missing, and the record after the gap has status 2. Signed with
  // the key of this process.
  static Service made(std::size_t length, std::int64_t firstTimeStamp, std::int64_t frequency,
                      std::size_t gapEvery = 0);
  // The documents of such a chain, signed by `signer`.
  static std::vector<std::string> madeDocuments(const Signer& signer, std::size_t length,
                                                std::int64_t firstTimeStamp,
                                                std::int64_t frequency, std::size_t gapEvery);

  // The key that signs every chain made here, made once per process.
  static const Signer& signer();
  // The document of a record as the service sends it.
  static std::string documentOf(const Fields& fields);

  // Adds `document` at the end of the chain, found as the constructor finds
  // each.
  void append(std::string document);

  // The record documents, oldest first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The time stamp of each, where it reads.
  const std::vector<std::optional<std::int64_t>>& timeStamps() const { return stamps_; }
  // The public key that signs every chain made, as a PEM "PUBLIC KEY" block.
  static const std::string& publicKeyPem();

  // The answer to a request for `target`, in origin form
  // ("/rest/record/last") or in the absolute form a proxy is sent.
  Reply answer(std::string_view target) const;

 private:
  std::vector<std::string> chain_;
  std::vector<std::optional<std::int64_t>> stamps_;
  std::vector<bool> starts_;                     // status 1: starts a chain
  std::map<std::int64_t, std::size_t> byStamp_;  // to the index in chain_
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_SERVICE_HPP
