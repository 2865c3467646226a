// beacon-stand-in: runs the local stand-in of the service until stopped.
//
//   build/default/examples/beacon-stand-in &
//   export http_proxy=http://127.0.0.1:PORT   (the port it prints)
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "support/stand_in.hpp"

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (argc > 2 || port < 0 || port > 65535) {
    std::cerr << "usage: beacon-stand-in [PORT]\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // for sigwait, in every thread

  beacon_test::StandIn standIn(static_cast<std::uint16_t>(port));
  std::cout << "http_proxy=" << standIn.proxyUrl() << "\n"
            << "records from " << standIn.timeStamp(0) << " to "
            << standIn.timeStamp(standIn.chain().size() - 1) << ", every "
            << beacon_test::StandIn::kFrequency << " s" << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
}
