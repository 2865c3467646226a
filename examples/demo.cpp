// Fetches a few records and prints them in their text form.
//
//   beacon-demo          starts a local stand-in of the service and reaches
//                        it through http_proxy
//   beacon-demo --live   asks the service the library was built for, through
//                        whatever proxy the environment names
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "beacon/beacon.hpp"
#include "support/stand_in.hpp"

namespace {

using Net::Beacon::Record;

// Prints one query's outcome; returns the record for the next step.
std::optional<Record> report(const std::string& query,
                             std::optional<Record> record) {
  std::cout << query << "\n  ";
  if (record) {
    std::cout << *record << "\n";
  } else {
    std::cout << "(absent: the reply was not a record document)\n";
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  const bool live = argc == 2 && std::strcmp(argv[1], "--live") == 0;
  if (argc > 1 && !live) {
    std::cerr << "usage: beacon-demo [--live]\n";
    return 2;
  }
  std::unique_ptr<beacon_test::StandIn> standIn;
  if (!live) {
    standIn = std::make_unique<beacon_test::StandIn>();
    beacon_test::useProxy(*standIn);
    std::cout << "local stand-in of the service at " << standIn->proxyUrl()
              << " (reached through http_proxy)\n\n";
  }
  try {
    using namespace Net::Beacon;
    const auto last = report("getLastRecord()", getLastRecord());
    if (!last) return 1;
    const std::int64_t ts = last->timeStamp();
    const auto before = report("getPreviousRecord(" + std::to_string(ts) + ")",
                               getPreviousRecord(ts));
    if (!before) return 1;
    const std::int64_t beforeTs = before->timeStamp();
    report("getNextRecord(" + std::to_string(beforeTs) + ")",
           getNextRecord(beforeTs));
    report("getStartChainRecord(" + std::to_string(beforeTs) + ")",
           getStartChainRecord(beforeTs));
    report("getCurrentRecord(" + std::to_string(ts) + ")",
           getCurrentRecord(ts));
  } catch (const Net::Beacon::FetchError& e) {
    std::cerr << "\nfetch failed: " << e.description() << "\n";
    return 1;
  } catch (const Net::Beacon::ReadError& e) {
    std::cerr << "\n" << e.what() << "\n";
    return 1;
  }
}
