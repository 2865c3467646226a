#include "stand_ins.hpp"

#include <cstdlib>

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

}  // namespace beacon_bench
