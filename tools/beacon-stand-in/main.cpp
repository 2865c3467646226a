// beacon-stand-in: runs the local stand-in of the service until stopped.
//
//   build/default/tools/beacon-stand-in [OPTIONS] [PORT] &
//   export http_proxy=http://127.0.0.1:PORT   (what it prints), for the free
//   queries; a Client takes the base it prints. With --key-file, the public
//   key that signed its chain is written to FILE, for audit --key.
//
// Its fixed chain is signed once for each shape and kept (a program run
// from the build tree keeps it there), as long chains take a minute or more
// to sign. A live chain (--live), which ends at the time of the start and
// grows on the clock, is signed at each start, with the key of
// --private-key-file when given.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "key_files.hpp"
#include "options.hpp"
#include "stand_in/chain_cache.hpp"
#include "stand_in/stand_in.hpp"

namespace {

namespace fs = std::filesystem;
using namespace beacon_stand_in;
using Clock = std::chrono::steady_clock;

int refuse(const std::string& problem) {
  std::cerr << "beacon-stand-in: " << problem << "\n" << kUsage;
  return 2;
}

int failed(const std::string& problem) {
  std::cerr << "beacon-stand-in: " << problem << "\n";
  return 1;
}

// Where fixed chains are kept: --cache-dir; the build tree's folder for the
// program run from the build tree; else the user's cache; none without a
// home.
std::optional<fs::path> cacheDirectory(const ProgramOptions& options) {
  if (options.cacheDir) return fs::path(*options.cacheDir);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::equivalent(self.parent_path(), BEACON_STAND_IN_BUILT_IN, ec)) {
    return fs::path(BEACON_STAND_IN_CACHE);
  }
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    return fs::path(xdg) / "beacon-stand-in";
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return fs::path(home) / ".cache" / "beacon-stand-in";
  }
  return std::nullopt;
}

// The contents of a small file.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// A fault that begins a while after the start.
struct Timed {
  std::chrono::milliseconds after;
  std::function<void()> begin;
};

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parse(argc, argv);
  if (!parsed.problem.empty()) return refuse(parsed.problem);
  if (parsed.help) {
    std::cout << kUsage << kHelp;
    return std::cout.flush() ? 0 : 1;
  }
  const ProgramOptions& o = parsed.options;

  beacon_test::StandInOptions options;
  options.port = o.port;
  options.chainLength = o.shape.length;
  options.frequency = o.shape.frequency;
  options.live = o.live;
  options.tls = o.tls;
  options.publicationDelay = o.publicationDelay;
  options.clockAhead = o.clockAhead;
  // Signed (or its key made) before the signals are blocked, so that a long
  // signing can be interrupted (a live chain is signed by the stand-in as it
  // starts).
  beacon_test::SignedChain chain;
  try {
    if (o.privateKeyFile) options.privateKeyPem = keptPrivateKey(*o.privateKeyFile);
    if (!o.live) {
      const auto directory = cacheDirectory(o);
      chain = directory ? beacon_test::keptChain(*directory, o.shape, &std::cerr)
                        : beacon_test::signChain(o.shape);
    }
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  std::string publicKey = o.live ? std::string() : chain.publicKeyPem();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // for sigwait, in every thread

  std::optional<beacon_test::StandIn> standIn;
  try {
    if (o.live) {
      standIn.emplace(options);
    } else {
      standIn.emplace(options, std::move(chain.documents), std::move(publicKey));
    }
  } catch (const std::system_error& e) {
    return failed(std::string("cannot listen on 127.0.0.1: ") + e.what());
  } catch (const std::exception& e) {  // the TLS identity, or a live chain's key
    return failed(e.what());
  }

  // The faults, from the start or a while after it.
  if (o.delayMs > 0) standIn->delayReplies(o.delayMs);
  if (o.fault != beacon_test::Fault::none) standIn->inject(o.fault, o.trickleMs);
  if (o.refuseEvery > 0) standIn->refuse(o.refuseEvery, o.refuseStatus, o.retryAfter);
  std::vector<Timed> timed;
  if (o.failing.length.count() > 0) {
    timed.push_back({o.failing.after, [&] { standIn->failFor(o.failing.length); }});
  }
  if (o.stale.length.count() > 0) {
    timed.push_back({o.stale.after, [&] { standIn->staleFor(o.stale.length); }});
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Timed& a, const Timed& b) { return a.after < b.after; });
  const auto started = Clock::now();
  auto next = timed.begin();
  for (; next != timed.end() && next->after.count() == 0; ++next) next->begin();

  try {
    if (o.keyFile && *o.keyFile == "-") {
      std::cout << standIn->publicKeyPem();
    } else if (o.keyFile) {
      writeFile(*o.keyFile, standIn->publicKeyPem());
    }
    if (o.caFile) writeFile(*o.caFile, contentsOf(standIn->caFile()));
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  if (o.tls) {
    std::cout << "ca-file=" << (o.caFile ? *o.caFile : standIn->caFile()) << "\n";
  } else {
    std::cout << "http_proxy=" << standIn->proxyUrl() << "\n";
  }
  std::cout << "base=" << standIn->baseUrl() << "\n"
            << "records from " << standIn->timeStamp(0) << " to "
            << standIn->timeStamp(standIn->chain().size() - 1) << ", every " << o.shape.frequency
            << " s";
  if (o.shape.gapEvery > 0) std::cout << ", one missing after every " << o.shape.gapEvery;
  if (o.live) std::cout << ", and one more every " << o.shape.frequency << " s from now on";
  std::cout << std::endl;

  // Until a signal: the faults that begin later, each at its time.
  while (next != timed.end()) {
    const auto left = started + next->after - Clock::now();
    if (left > Clock::duration::zero()) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<std::time_t>(ns / 1'000'000'000), ns % 1'000'000'000};
      if (sigtimedwait(&stop, nullptr, &wait) > 0) return 0;
      continue;  // its time has come, or the wait ended early: look again
    }
    next->begin();
    ++next;
  }
  int signal = 0;
  sigwait(&stop, &signal);
}
