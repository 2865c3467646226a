// The peak resident memory of `beacon-record audit` over 100 000 records
// against the same over 1000, and its time over the 100 000, listing every
// flaw, against the audit it made before, which stopped checking at the
// first (beacon_first_flaw_audit), all from one beacon-stand-in serving a
// chain of 100 000 kept by chain_cache.hpp (signed at the first run, in a
// minute or two; read at every later one). All run as child processes: the
// stand-in so that its quarter of a gigabyte of documents and its threads
// do not share the heap and the cores of the benchmarks timed in this
// process, beacon-record so that its peak is its own, as wait4 gives it to
// beacon_peak_rss (which starts it small: see peak_rss_main.cpp): a walk
// that kept its records would grow by over a hundred megabytes between the
// two.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "beacon/beacon.hpp"

extern char** environ;

namespace {

constexpr std::size_t kLongChain = 100000;
constexpr std::int64_t kFrequency = 60;

// A child process with its standard output, and its standard error when
// asked, on pipes read here.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// The environment without the proxy in the way.
std::vector<char*> directEnvironment() {
  std::vector<char*> envp = {const_cast<char*>("no_proxy=*"), const_cast<char*>("NO_PROXY=*")};
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with("no_proxy=") && !v.starts_with("NO_PROXY=")) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  return envp;
}

std::optional<Child> spawn(std::vector<std::string> args, bool pipeErrors) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = directEnvironment();
  int out[2], err[2] = {-1, -1};
  if (::pipe(out) != 0) return std::nullopt;
  if (pipeErrors && ::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (pipeErrors) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {out[0], out[1], err[0], err[1]}) {
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (pipeErrors) ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    if (pipeErrors) ::close(err[0]);
    return std::nullopt;
  }
  return Child{pid, out[0], err[0]};
}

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

// What `fd` gives up to and including `last`'s line, read a byte at a time
// so that nothing after it is taken; empty if it ends first.
std::string readUntilLine(int fd, std::string_view last) {
  std::string text;
  for (char c; ;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    text.push_back(c);
    if (c != '\n') continue;
    const auto lineStart = text.rfind('\n', text.size() - 2);
    const std::string_view line =
        std::string_view(text).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    if (line.starts_with(last)) return text;
  }
}

// The value after `key` on its line of `text` ("base=http://..."), or empty.
std::string valueOf(const std::string& text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

struct Served {
  std::string base;
  std::int64_t firstTimeStamp = 0;
  std::string keyFile;  // the public key, for audit --key
  Child standIn;

  // Stops the stand-in and removes the key file when the process ends.
  ~Served() {
    if (standIn.pid > 0) {
      ::kill(standIn.pid, SIGTERM);
      int status = 0;
      while (::waitpid(standIn.pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::close(standIn.out);
    }
    std::error_code ec;
    std::filesystem::remove(keyFile, ec);
  }
};

// The stand-in, started once; its base is empty when it did not start.
const Served& served() {
  static Served s = [] {
    Served made;
    made.keyFile = (std::filesystem::temp_directory_path() /
                    ("beacon-bench-audit-" + std::to_string(::getpid()) + ".pem"))
                       .string();
    // Its own progress while it signs goes to our standard error.
    const auto child = spawn({BEACON_BENCH_STAND_IN_TOOL, "--records", std::to_string(kLongChain),
                              "--frequency", std::to_string(kFrequency), "--key-file",
                              made.keyFile},
                             false);
    if (!child) return made;
    made.standIn = *child;
    const std::string said = readUntilLine(child->out, "records from ");
    made.base = valueOf(said, "base=");
    const std::string first = valueOf(said, "records from ");
    made.firstTimeStamp = first.empty() ? 0 : std::stoll(first);
    return made;
  }();
  return s;
}

struct Audited {
  long peakKiB = 0;     // ru_maxrss
  std::string printed;  // the summary
  int exit = -1;
};

// Runs beacon-record with `args` through beacon_peak_rss, no proxy in the
// way; its standard output and the peak read here.
std::optional<Audited> peakOf(std::vector<std::string> args) {
  args.insert(args.begin(), {BEACON_BENCH_PEAK_RSS_TOOL, BEACON_BENCH_RECORD_TOOL});
  const auto child = spawn(std::move(args), true);
  if (!child) return std::nullopt;
  const pid_t pid = child->pid;
  Audited result;
  // The summary is one short line, so standard output cannot fill its pipe
  // while standard error is read to its end.
  const std::string errors = drain(child->err);
  result.printed = drain(child->out);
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

// beacon-record audit over the first `records` of the chain.
std::optional<Audited> audit(const Served& s, std::size_t records) {
  const std::string from = std::to_string(s.firstTimeStamp);
  const std::string to = std::to_string(
      s.firstTimeStamp + kFrequency * static_cast<std::int64_t>(records - 1));
  return peakOf({"--base", s.base, "audit", "--key", s.keyFile, from, to});
}

// A new archive's path, removed (with SQLite's files beside it) when made
// and when done.
struct ScratchArchive {
  std::string path;
  explicit ScratchArchive(const std::string& name = "sync")
      : path((std::filesystem::temp_directory_path() /
              ("beacon-bench-" + name + "-" + std::to_string(::getpid()) + ".archive"))
                 .string()) {
    clear();
  }
  ~ScratchArchive() { clear(); }
  void clear() const {
    std::error_code ec;
    for (const char* end : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + end, ec);
  }
};

// The stamp of the chain's record `k` (from 0): the stand-in's has no gaps.
std::string stampOf(const Served& s, std::size_t k) {
  return std::to_string(s.firstTimeStamp + kFrequency * static_cast<std::int64_t>(k));
}

// One run of a child to its end, timed from its start to its exit.
struct Timed {
  double seconds = 0;
  int exit = -1;
  std::size_t lines = 0;  // of standard output
  std::string last;       // its last line
};

std::optional<Timed> timed(std::vector<std::string> args) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto child = spawn(std::move(args), true);
  if (!child) return std::nullopt;
  // Standard output may be 100 000 lines of flaws: read to its end first,
  // as the message on standard error is one short line.
  const std::string out = drain(child->out);
  drain(child->err);
  int status = 0;
  while (::waitpid(child->pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  Timed t;
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  t.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  t.lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  const auto from = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  t.last = out.substr(from == std::string::npos || out.size() < 2 ? 0 : from + 1);
  return t;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The audit of the whole chain as beacon-record makes it now, listing every
// flaw: of the sound chain (the key that signed it), and of a chain of
// flaws alone (another key: 100 000 lines of wrongSignature); against the
// first-flaw audit of the sound chain. The three are taken in turns, the
// order turned every iteration, so that the machine's drift weighs on all
// alike; the ratios of their median times are counters.
void auditTime(benchmark::State& state) {
  const Served& s = served();
  if (s.base.empty()) {
    state.SkipWithError("beacon-stand-in did not start");
    return;
  }
  const std::string from = std::to_string(s.firstTimeStamp);
  const std::string to = std::to_string(
      s.firstTimeStamp + kFrequency * static_cast<std::int64_t>(kLongChain - 1));
  const std::string all = std::to_string(kLongChain) + " records from ";
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string summary;  // in the last line
  } runs[] = {
      {{BEACON_BENCH_FIRST_FLAW_AUDIT_TOOL, s.base, s.keyFile, from, to}, 0, ": all pass ("},
      {{BEACON_BENCH_RECORD_TOOL, "--base", s.base, "audit", "--key", s.keyFile, from, to}, 0,
       ": all pass; "},
      {{BEACON_BENCH_RECORD_TOOL, "--base", s.base, "audit", "--key",
        BEACON_BENCH_DATA "/service-key.pem", from, to},
       6, ": " + std::to_string(kLongChain) + " flaws; "},
  };
  std::vector<double> times[3];
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t r = (turn + k) % 3;
      const auto t = timed(runs[r].args);
      if (!t || t->exit != runs[r].exit || !t->last.starts_with(all) ||
          t->last.find(runs[r].summary) == std::string::npos ||
          (r == 2 && t->lines != kLongChain + 1)) {
        const std::string why = t ? runs[r].args[0] + " exited " + std::to_string(t->exit) +
                                        " after '" + t->last + "'"
                                  : runs[r].args[0] + " did not run";
        state.SkipWithError(why.c_str());
        return;
      }
      times[r].push_back(t->seconds);
    }
    ++turn;
  }
  state.counters["first_flaw_s"] = median(times[0]);
  state.counters["every_flaw_s"] = median(times[1]);
  state.counters["all_flawed_s"] = median(times[2]);
  state.counters["every_flaw_over_first_flaw"] = median(times[1]) / median(times[0]);
  state.counters["all_flawed_over_first_flaw"] = median(times[2]) / median(times[0]);
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(kLongChain));
}

// range(0): the records audited, from the first of the chain.
void auditPeakMemory(benchmark::State& state) {
  const Served& s = served();
  if (s.base.empty()) {
    state.SkipWithError("beacon-stand-in did not start");
    return;
  }
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string summary = std::to_string(records) + " records from ";
  for (auto _ : state) {
    const auto audited = audit(s, records);
    if (!audited || audited->exit != 0 || !audited->printed.starts_with(summary) ||
        audited->printed.find(": all pass; ") == std::string::npos) {
      const std::string why =
          audited ? "audit printed '" + audited->printed + "'" : "beacon-record did not run";
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["peak_rss_mib"] = static_cast<double>(audited->peakKiB) / 1024.0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}

// sync of the whole chain into a new archive, checked, against audit of
// the same range, taken in turns: what storing costs beyond the walk and
// the checks both make.
void syncTime(benchmark::State& state) {
  const Served& s = served();
  if (s.base.empty()) {
    state.SkipWithError("beacon-stand-in did not start");
    return;
  }
  const ScratchArchive archive;
  const std::string from = stampOf(s, 0), to = stampOf(s, kLongChain - 1);
  const std::string all = std::to_string(kLongChain) + " records from ";
  const std::vector<std::string> runs[] = {
      {BEACON_BENCH_RECORD_TOOL, "--base", s.base, "audit", "--key", s.keyFile, from, to},
      {BEACON_BENCH_RECORD_TOOL, "--base", s.base, "sync", "--archive", archive.path, "--key",
       s.keyFile, "--from", from},
  };
  std::vector<double> times[2];
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t r = (turn + k) % 2;
      archive.clear();
      const auto t = timed(runs[r]);
      if (!t || t->exit != 0 || !t->last.starts_with(all) ||
          t->last.find(": all pass; ") == std::string::npos) {
        const std::string why = t ? runs[r][4] + " exited " + std::to_string(t->exit) + " after '" +
                                        t->last + "'"
                                  : "beacon-record did not run";
        state.SkipWithError(why.c_str());
        return;
      }
      times[r].push_back(t->seconds);
    }
    ++turn;
  }
  state.counters["audit_s"] = median(times[0]);
  state.counters["sync_s"] = median(times[1]);
  state.counters["sync_over_audit"] = median(times[1]) / median(times[0]);
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kLongChain));
}

// range(0): the records synced, the last of the chain, into a new archive.
void syncPeakMemory(benchmark::State& state) {
  const Served& s = served();
  if (s.base.empty()) {
    state.SkipWithError("beacon-stand-in did not start");
    return;
  }
  const auto records = static_cast<std::size_t>(state.range(0));
  const ScratchArchive archive;
  const std::string summary = std::to_string(records) + " records from ";
  for (auto _ : state) {
    archive.clear();
    const auto synced = peakOf({"--base", s.base, "sync", "--archive", archive.path, "--key",
                                s.keyFile, "--from", stampOf(s, kLongChain - records)});
    if (!synced || synced->exit != 0 || !synced->printed.starts_with(summary) ||
        synced->printed.find(": all pass; ") == std::string::npos) {
      const std::string why =
          synced ? "sync printed '" + synced->printed + "'" : "beacon-record did not run";
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["peak_rss_mib"] = static_cast<double>(synced->peakKiB) / 1024.0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}

// The whole chain synced (and checked) into an archive once, closed.
const std::string& syncedArchive(const Served& s) {
  static const ScratchArchive archive("recheck");
  static const bool made = [&] {
    const auto t = timed({BEACON_BENCH_RECORD_TOOL, "--base", s.base, "sync", "--archive",
                          archive.path, "--key", s.keyFile, "--from", stampOf(s, 0)});
    return t && t->exit == 0;
  }();
  static const std::string none;
  return made ? archive.path : none;
}

// audit --offline --recheck of the archived chain, checking all of it again
// from the file, against a ChainChecker of all cores over the same records
// already in memory, taken in turns: what reading the archive adds to the
// checks, when the two overlap.
void recheckTime(benchmark::State& state) {
  using namespace Net::Beacon;
  const Served& s = served();
  if (s.base.empty()) {
    state.SkipWithError("beacon-stand-in did not start");
    return;
  }
  const std::string& path = syncedArchive(s);
  if (path.empty()) {
    state.SkipWithError("the sync into an archive failed");
    return;
  }
  std::vector<Record> records;
  for (ArchivedRecord& r : Archive(path, {.readOnly = true}).range(INT64_MIN, INT64_MAX)) {
    records.push_back(std::move(r.record));
  }
  std::string pem;
  {
    std::ifstream in(s.keyFile);
    pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  const PublicKey key = PublicKey::fromPem(pem);
  const std::string from = stampOf(s, 0), to = stampOf(s, kLongChain - 1);
  const std::string all = std::to_string(kLongChain) + " records from ";
  const std::vector<std::string> recheck = {BEACON_BENCH_RECORD_TOOL, "audit", "--archive", path,
                                            "--key", s.keyFile, "--offline", "--recheck", from,
                                            to};
  std::vector<double> times[2];
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 2; ++k) {
      if ((turn + k) % 2 == 0) {
        const auto start = std::chrono::steady_clock::now();
        if (!ChainChecker(key, 0).addAll(records).empty()) {
          state.SkipWithError("the archived chain does not check out in memory");
          return;
        }
        times[0].push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      } else {
        const auto t = timed(recheck);
        if (!t || t->exit != 0 || !t->last.starts_with(all) ||
            t->last.find(": all pass; ") == std::string::npos) {
          const std::string why = t ? "audit --recheck exited " + std::to_string(t->exit) +
                                          " after '" + t->last + "'"
                                    : "beacon-record did not run";
          state.SkipWithError(why.c_str());
          return;
        }
        times[1].push_back(t->seconds);
      }
    }
    ++turn;
  }
  state.counters["checker_s"] = median(times[0]);
  state.counters["recheck_s"] = median(times[1]);
  state.counters["recheck_over_checker"] = median(times[1]) / median(times[0]);
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kLongChain));
}

}  // namespace

// Seven turns of a recheck and a check in memory of about a second each.
BENCHMARK(recheckTime)->Name("archive/recheck_100000")->UseRealTime()
    ->Unit(benchmark::kSecond)->Iterations(7)->Repetitions(1);
BENCHMARK(syncPeakMemory)->Name("sync/peak_memory")->Arg(1000)->Arg(100000)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
// Five turns of a sync and an audit of a few seconds each.
BENCHMARK(syncTime)->Name("sync/time_100000")->UseRealTime()->Unit(benchmark::kSecond)
    ->Iterations(5)->Repetitions(1);

// One run each: the 100 000 take seconds, and the peak hardly varies.
BENCHMARK(auditPeakMemory)->Name("audit/peak_memory")->Arg(1000)->Arg(100000)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
// Seven turns of three audits of a few seconds each, in one repetition:
// the turns are the repetitions.
BENCHMARK(auditTime)->Name("audit/time_100000")->UseRealTime()->Unit(benchmark::kSecond)
    ->Iterations(7)->Repetitions(1);
