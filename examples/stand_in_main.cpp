// beacon-stand-in: runs the local stand-in of the service until stopped.
//
//   build/default/examples/beacon-stand-in [--key-file FILE] [PORT] &
//   export http_proxy=http://127.0.0.1:PORT   (what it prints), for the free
//   queries; a Client takes the address it prints. With --key-file, the
//   public key that signed its chain is written to FILE, for audit --key.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "stand_in/stand_in.hpp"

int main(int argc, char** argv) {
  const char* keyFile = nullptr;
  int next = 1;
  if (next + 1 < argc && std::strcmp(argv[next], "--key-file") == 0) {
    keyFile = argv[next + 1];
    next += 2;
  }
  const int port = next < argc ? std::atoi(argv[next]) : 0;
  if (argc > next + 1 || port < 0 || port > 65535) {
    std::cerr << "usage: beacon-stand-in [--key-file FILE] [PORT]\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // for sigwait, in every thread

  beacon_test::StandIn standIn(static_cast<std::uint16_t>(port));
  if (keyFile) {
    std::ofstream out(keyFile, std::ios::binary);
    out << standIn.publicKeyPem();
    if (!out.flush()) {
      std::cerr << "beacon-stand-in: cannot write " << keyFile << "\n";
      return 1;
    }
  }
  std::cout << "http_proxy=" << standIn.proxyUrl() << "\n"
            << "base=" << standIn.baseUrl() << "\n"
            << "records from " << standIn.timeStamp(0) << " to "
            << standIn.timeStamp(standIn.chain().size() - 1) << ", every "
            << beacon_test::StandIn::kFrequency << " s" << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
}
