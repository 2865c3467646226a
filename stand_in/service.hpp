// What the stand-in serves: its signed chain of records, and the answer to
// each of the service's record paths.
#ifndef BEACON_STAND_IN_SERVICE_HPP
#define BEACON_STAND_IN_SERVICE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace beacon_test {

struct Reply {
  int status;
  std::string body;
};

// The page that goes with a 400 or a 404.
extern const std::string kNotFound;

class Service {
 public:
  // `length` records, `frequency` seconds apart from `firstTimeStamp`, the
  // first one starting a chain, signed with the key of this process.
  Service(std::size_t length, std::int64_t firstTimeStamp, std::int64_t frequency);

  // The record documents, oldest first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The public key that signs every chain, as a PEM "PUBLIC KEY" block.
  static const std::string& publicKeyPem();

  // The answer to a request for `target`, in origin form
  // ("/rest/record/last") or in the absolute form a proxy is sent.
  Reply answer(std::string_view target) const;

 private:
  std::int64_t timeStamp(std::size_t index) const {
    return first_ + frequency_ * static_cast<std::int64_t>(index);
  }

  std::int64_t first_;
  std::int64_t frequency_;
  std::vector<std::string> chain_;
};

}  // namespace beacon_test

#endif  // BEACON_STAND_IN_SERVICE_HPP
