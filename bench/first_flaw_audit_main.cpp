// beacon_first_flaw_audit BASE KEY.pem FROM TO: the audit beacon-record
// made before it listed every flaw, kept as the baseline of the audit's
// time: the same streaming walk, each part checked by ChainChecker::add on
// all cores until the first flaw and then walked on unchecked, and one
// summary line. A failed exchange ends it as an uncaught FetchError would.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "beacon/beacon.hpp"

namespace {

using namespace Net::Beacon;

std::optional<std::int64_t> readable(const Record& record) {
  try {
    return record.timeStamp();
  } catch (const ReadError&) {
    return std::nullopt;
  }
}

std::string shown(const std::optional<std::int64_t>& ts) {
  return ts ? std::to_string(*ts) : "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: beacon_first_flaw_audit BASE KEY.pem FROM TO\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::ostringstream pem;
  pem << file.rdbuf();
  try {
    const PublicKey key = PublicKey::fromPem(pem.str());
    const std::int64_t from = std::stoll(argv[3]);
    const std::int64_t to = std::stoll(argv[4]);
    const Client client(argv[1]);
    const auto started = std::chrono::steady_clock::now();
    ChainChecker checker(key, 0);
    std::size_t records = 0;
    std::optional<std::int64_t> first, last, flawedAt;
    std::optional<ChainFlaw> flaw;
    client.getChain(from, to, [&](std::span<const Record> part) {
      if (records == 0) first = readable(part.front());
      if (!flaw) {
        flaw = checker.add(part);
        if (flaw) flawedAt = readable(part[flaw->index - records]);
      }
      records += part.size();
      last = readable(part.back());
      return true;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string summary = std::to_string(records) + " records from " + shown(first) + " to " +
                          shown(last) + ": ";
    summary += flaw ? "first flaw at " + shown(flawedAt) + ": " + std::string(describe(flaw->flaw))
                    : std::string("all pass");
    char took[32];
    std::snprintf(took, sizeof took, " (%.2f s)\n", seconds);
    std::cout << summary << took << std::flush;
    return flaw ? 6 : 0;
  } catch (const std::exception& e) {
    std::cerr << "beacon_first_flaw_audit: " << e.what() << '\n';
    return 3;
  }
}
