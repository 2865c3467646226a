#include "stand_ins.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

namespace beacon_bench {

beacon_test::StandIn& fastStandIn() {
  static beacon_test::StandIn* server = [] {
    auto* s = new beacon_test::StandIn();
    beacon_test::useProxy(*s);
    ::setenv("no_proxy", "127.0.0.1", 1);
    s->recordRequestLines(false);
    return s;
  }();
  return *server;
}

beacon_test::StandIn& slowStandIn() {
  static beacon_test::StandIn* server = [] {
    fastStandIn();  // the proxy settings first
    auto* s = new beacon_test::StandIn();
    s->delayReplies(5);
    s->recordRequestLines(false);
    return s;
  }();
  return *server;
}

beacon_test::StandIn& dayStandIn(std::size_t gapEvery) {
  static std::map<std::size_t, beacon_test::StandIn*> servers;
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  // A new key gets a null pointer, and the reference lets the assignment below fill the map's own
  // entry. The lock is held throughout, so a second caller waits rather than building another
  // server.
  beacon_test::StandIn*& server = servers[gapEvery];
  if (server == nullptr) {
    fastStandIn();  // the proxy settings first
    beacon_test::StandInOptions options;
    options.chainLength = kDayOfRecords;
    options.gapEvery = gapEvery;
    server = new beacon_test::StandIn(options);
    server->delayReplies(20);
    server->recordRequestLines(false);
  }
  return *server;
}

}  // namespace beacon_bench
