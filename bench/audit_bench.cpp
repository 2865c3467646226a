// The peak resident memory of `beacon-record audit` over 100 000 records
// against the same over 1000, both from one stand-in serving a chain of
// 100 000 kept by chain_cache.hpp (signed at the first run, in a minute or
// two; read at every later one). beacon-record runs as a child process, so
// that its peak is its own, as wait4 gives it to beacon_peak_rss (which
// starts it small: see peak_rss_main.cpp): a walk that kept its records
// would grow by over a hundred megabytes between the two.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/chain_cache.hpp"
#include "stand_in/stand_in.hpp"

extern char** environ;

namespace {

constexpr std::size_t kLongChain = 100000;

struct Served {
  beacon_test::StandIn* server;
  std::string keyFile;  // the public key, for audit --key
};

// The key file goes when the process ends.
struct KeyFile {
  std::filesystem::path path;
  ~KeyFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const Served& served() {
  static KeyFile key{std::filesystem::temp_directory_path() /
                     ("beacon-bench-audit-" + std::to_string(::getpid()) + ".pem")};
  static const Served s = [] {
    beacon_test::SignedChain chain = beacon_test::keptChain(
        BEACON_BENCH_STAND_IN_CACHE, beacon_test::ChainShape{kLongChain, 60, 0, 2048}, &std::cerr);
    const std::string pem = chain.publicKeyPem();
    std::ofstream(key.path, std::ios::binary) << pem;
    auto* server = new beacon_test::StandIn({}, std::move(chain.documents), pem);
    server->recordRequestLines(false);
    return Served{server, key.path.string()};
  }();
  return s;
}

struct Audited {
  long peakKiB = 0;     // ru_maxrss
  std::string printed;  // the summary
  int exit = -1;
};

// All that `fd` gives until its end; then closes it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Runs beacon-record audit over the first `records` of the chain, through
// beacon_peak_rss, no proxy in the way; its standard output and the peak
// read here.
std::optional<Audited> audit(const Served& s, std::size_t records) {
  const std::string base = s.server->baseUrl();
  const std::string from = std::to_string(s.server->timeStamp(0));
  const std::string to = std::to_string(s.server->timeStamp(records - 1));
  std::vector<std::string> args = {BEACON_BENCH_PEAK_RSS_TOOL, BEACON_BENCH_RECORD_TOOL,
                                   "--base", base, "audit", "--key", s.keyFile, from, to};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = {const_cast<char*>("no_proxy=*"), const_cast<char*>("NO_PROXY=*")};
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with("no_proxy=") && !v.starts_with("NO_PROXY=")) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  int out[2], err[2];
  if (::pipe(out) != 0) return std::nullopt;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {out[0], out[1], err[0], err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return std::nullopt;
  }
  Audited result;
  // The summary is one short line, so standard output cannot fill its pipe
  // while standard error is read to its end.
  const std::string errors = drain(err[0]);
  result.printed = drain(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  constexpr std::string_view kPeak = "peak_rss_kib ";
  const auto at = errors.rfind(kPeak);
  if (at == std::string::npos) return std::nullopt;
  result.peakKiB = std::stol(errors.substr(at + kPeak.size()));
  return result;
}

// range(0): the records audited, from the first of the chain.
void auditPeakMemory(benchmark::State& state) {
  const Served& s = served();
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string summary = std::to_string(records) + " records from ";
  for (auto _ : state) {
    const auto audited = audit(s, records);
    if (!audited || audited->exit != 0 || !audited->printed.starts_with(summary) ||
        audited->printed.find(": all pass (") == std::string::npos) {
      const std::string why =
          audited ? "audit printed '" + audited->printed + "'" : "beacon-record did not run";
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["peak_rss_mib"] = static_cast<double>(audited->peakKiB) / 1024.0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}

}  // namespace

// One run each: the 100 000 take seconds, and the peak hardly varies.
BENCHMARK(auditPeakMemory)->Name("audit/peak_memory")->Arg(1000)->Arg(100000)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
