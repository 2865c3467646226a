// Fetches a few records, prints them in their text form, then walks a
// stretch of the chain with a Client and checks it.
//
//   beacon-demo              starts a local stand-in of the service: the free
//                            queries reach it through http_proxy, a Client
//                            at its own address
//   beacon-demo --live       the free queries ask the service the library was
//                            built for, through whatever proxy is set
//   beacon-demo --base URL [--key KEY.pem]
//                            a Client asks the service at URL; with the
//                            service's key, the walk is checked too
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/beacon.hpp"
#include "stand_in/stand_in.hpp"

namespace {

using namespace Net::Beacon;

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

// The five queries, from the free functions or from a Client.
int queries(const Client* client) {
  const std::string who = client ? "client." : "";
  const auto last = report(who + "getLastRecord()",
                           client ? client->getLastRecord() : getLastRecord());
  if (!last) return 1;
  const std::int64_t ts = last->timeStamp();
  const auto before = report(
      who + "getPreviousRecord(" + std::to_string(ts) + ")",
      client ? client->getPreviousRecord(ts) : getPreviousRecord(ts));
  if (!before) return 1;
  const std::int64_t b = before->timeStamp();
  report(who + "getNextRecord(" + std::to_string(b) + ")",
         client ? client->getNextRecord(b) : getNextRecord(b));
  report(who + "getStartChainRecord(" + std::to_string(b) + ")",
         client ? client->getStartChainRecord(b) : getStartChainRecord(b));
  report(who + "getCurrentRecord(" + std::to_string(ts) + ")",
         client ? client->getCurrentRecord(ts) : getCurrentRecord(ts));
  return 0;
}

// Walks the last `seconds` of the chain and checks it when a key is known.
int walk(const Client& client, const std::optional<PublicKey>& key,
         std::int64_t seconds) {
  const auto last = client.getLastRecord();
  if (!last) return 1;
  const std::int64_t to = last->timeStamp(), from = to - seconds;
  const std::vector<Record> chain = client.getChain(from, to);
  std::cout << "\nclient.getChain(" << from << ", " << to << "): "
            << chain.size() << " records\n";
  if (!key) return 0;
  const auto flaw = checkChain(chain, *key);
  std::cout << "checkChain: "
            << (flaw ? "record " + std::to_string(flaw->index) + ": " +
                           std::string(describe(flaw->flaw))
                     : std::string("every record and link checks out"))
            << "\n";
  if (chain.size() > 1) {
    // One digit of a seed changed: the signature no longer covers it.
    const Record& r = chain[1];
    Bytes seed = r.seedValue();
    if (!seed.empty()) seed[0] = seed[0] == '0' ? '1' : '0';
    const Record forged(r.version(), r.frequency(), r.timeStamp(), seed,
                        r.previousOutputValue(), r.signatureValue(),
                        r.outputValue(), r.statusCode());
    std::cout << "the same record with one digit of its seed changed: "
              << checkRecord(forged, *key) << "\n";
  }
  return flaw ? 1 : 0;
}

std::optional<std::string> contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const bool live = argc == 2 && std::strcmp(argv[1], "--live") == 0;
  const char* base = argc >= 3 && std::strcmp(argv[1], "--base") == 0 ? argv[2] : nullptr;
  const char* keyFile =
      base && argc == 5 && std::strcmp(argv[3], "--key") == 0 ? argv[4] : nullptr;
  if (argc > 1 && !live && !(base && (argc == 3 || keyFile))) {
    std::cerr << "usage: beacon-demo [--live | --base URL [--key KEY.pem]]\n";
    return 2;
  }
  try {
    std::optional<PublicKey> key;
    if (keyFile) {
      const auto pem = contents(keyFile);
      if (!pem) {
        std::cerr << "cannot read " << keyFile << "\n";
        return 2;
      }
      key = PublicKey::fromPem(*pem);
    }
    if (live) return queries(nullptr);
    if (base) {
      const Client client(base);
      if (const int failed = queries(&client)) return failed;
      return walk(client, key, 600);
    }
    beacon_test::StandIn standIn;
    beacon_test::useProxy(standIn);
    std::cout << "local stand-in of the service at " << standIn.baseUrl()
              << " (the free queries reach it through http_proxy)\n\n";
    if (const int failed = queries(nullptr)) return failed;
    const Client client(standIn.baseUrl());
    std::cout << "\na Client at " << client.base() << ", connections kept open\n";
    return walk(client, PublicKey::fromPem(standIn.publicKeyPem()), 600);
  } catch (const FetchError& e) {
    std::cerr << "\nfetch failed: " << e.description() << "\n";
    return 1;
  } catch (const ReadError& e) {
    std::cerr << "\n" << e.what() << "\n";
    return 1;
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
}
