// A Client against the local stand-in: one query against a free-function
// query and against a raw reused libcurl handle; many records at once
// against threads of free-function queries, against sequential queries to
// a slow service, and alone against sharing the Client with other callers.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "beacon/beacon.hpp"
#include "raw_curl.hpp"
#include "stand_ins.hpp"

namespace {

using Net::Beacon::Client;

constexpr int kRecords = 1000;

beacon_test::StandIn& standIn(int delayMs) {
  return delayMs == 0 ? beacon_bench::fastStandIn() : beacon_bench::slowStandIn();
}

std::vector<std::int64_t> timeStamps(const beacon_test::StandIn& server) {
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < kRecords; ++i) {
    stamps.push_back(server.timeStamp(static_cast<std::size_t>(i) % server.chain().size()));
  }
  return stamps;
}

void clientQuery(benchmark::State& state) {
  const auto& server = standIn(0);
  const Client client(server.baseUrl());
  const std::int64_t ts = server.timeStamp(3);
  for (auto _ : state) benchmark::DoNotOptimize(client.getCurrentRecord(ts));
  state.SetItemsProcessed(state.iterations());
}

// The same GET and decode on one libcurl handle kept for every call.
void rawReused(benchmark::State& state) {
  const auto& server = standIn(0);
  const std::string url = server.baseUrl() + "/rest/record/" +
                          std::to_string(server.timeStamp(3));
  std::string body;
  CURL* h = beacon_bench::rawHandle(url, &body);
  for (auto _ : state) {
    body.clear();
    curl_easy_perform(h);
    benchmark::DoNotOptimize(Net::Beacon::getRecord(body));
  }
  curl_easy_cleanup(h);
  state.SetItemsProcessed(state.iterations());
}

// The two above taken in turns in one run, the order swapped every time,
// so that whatever else the machine and the process are doing weighs on
// both alike: the ratio of their median times, as a counter. Rows of their
// own, each run apart, drift by several percent in a full run.
void clientAgainstRawReused(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& server = standIn(0);
  const Client client(server.baseUrl());
  const std::int64_t ts = server.timeStamp(3);
  const std::string url = server.baseUrl() + "/rest/record/" + std::to_string(ts);
  std::string body;
  CURL* h = beacon_bench::rawHandle(url, &body);
  const auto viaClient = [&] { benchmark::DoNotOptimize(client.getCurrentRecord(ts)); };
  const auto viaRaw = [&] {
    body.clear();
    curl_easy_perform(h);
    benchmark::DoNotOptimize(Net::Beacon::getRecord(body));
  };
  std::vector<double> clientTimes, rawTimes;
  bool clientFirst = true;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    clientFirst ? viaClient() : viaRaw();
    const Clock::time_point t1 = Clock::now();
    clientFirst ? viaRaw() : viaClient();
    const Clock::time_point t2 = Clock::now();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    clientTimes.push_back(clientFirst ? first : second);
    rawTimes.push_back(clientFirst ? second : first);
    clientFirst = !clientFirst;
  }
  curl_easy_cleanup(h);
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  if (!clientTimes.empty()) {
    state.counters["client_over_raw"] = median(clientTimes) / median(rawTimes);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

// A query of a Client with a hook that counts events, or with a second base
// behind the first, against one of a plain Client, in turns as above: the
// ratio of their median times, as a counter.
void clientAgainstPlain(benchmark::State& state, bool hooked) {
  using Clock = std::chrono::steady_clock;
  const auto& server = standIn(0);
  const Client plain(server.baseUrl());
  std::atomic<std::size_t> events{0};
  Net::Beacon::ClientOptions options;
  if (hooked) options.onEvent = [&events](const Net::Beacon::Event&) { ++events; };
  const Client other = hooked ? Client(server.baseUrl(), options)
                              : Client({server.baseUrl(), server.baseUrl() + "/mirror"});
  const std::int64_t ts = server.timeStamp(3);
  std::vector<double> otherTimes, plainTimes;
  bool otherFirst = true;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize((otherFirst ? other : plain).getCurrentRecord(ts));
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize((otherFirst ? plain : other).getCurrentRecord(ts));
    const Clock::time_point t2 = Clock::now();
    const double first = std::chrono::duration<double>(t1 - t0).count();
    const double second = std::chrono::duration<double>(t2 - t1).count();
    otherTimes.push_back(otherFirst ? first : second);
    plainTimes.push_back(otherFirst ? second : first);
    otherFirst = !otherFirst;
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  if (!otherTimes.empty()) {
    state.counters[hooked ? "hooked_over_plain" : "two_bases_over_one"] =
        median(otherTimes) / median(plainTimes);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

// range(0): the reply delay in ms; range(1): ClientOptions::threads.
void getRecords(benchmark::State& state) {
  const auto& server = standIn(static_cast<int>(state.range(0)));
  Net::Beacon::ClientOptions options;
  options.threads = static_cast<int>(state.range(1));
  const Client client(server.baseUrl(), options);
  const auto stamps = timeStamps(server);
  for (auto _ : state) benchmark::DoNotOptimize(client.getRecords(stamps));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same batch while 8 other threads make single queries on the same
// Client: its connections are shared, and capped, throughout.
void getRecordsShared(benchmark::State& state) {
  const auto& server = standIn(0);
  const Client client(server.baseUrl());
  const auto stamps = timeStamps(server);
  std::atomic<bool> stop{false};
  std::vector<std::jthread> others;
  for (int t = 0; t < 8; ++t) {
    others.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        benchmark::DoNotOptimize(client.getCurrentRecord(stamps.front()));
      }
    });
  }
  for (auto _ : state) benchmark::DoNotOptimize(client.getRecords(stamps));
  stop = true;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void sequentialClient(benchmark::State& state) {
  const auto& server = standIn(static_cast<int>(state.range(0)));
  const Client client(server.baseUrl());
  const auto stamps = timeStamps(server);
  for (auto _ : state) {
    for (const std::int64_t ts : stamps) {
      benchmark::DoNotOptimize(client.getCurrentRecord(ts));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same 1000 GETs and decodes in libcurl's own multi loop, 16 at once on
// kept connections: what libcurl itself does on this machine.
void rawMulti(benchmark::State& state) {
  const auto& server = standIn(0);
  const auto stamps = timeStamps(server);
  constexpr std::size_t kAtOnce = 16;
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kAtOnce));
  std::vector<std::string> bodies(kAtOnce);
  std::vector<CURL*> handles;
  for (std::size_t i = 0; i < kAtOnce; ++i) {
    handles.push_back(beacon_bench::rawHandle(server.baseUrl(), &bodies[i]));
    curl_easy_setopt(handles[i], CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
  }
  const auto url = [&](std::size_t n) {
    return server.baseUrl() + "/rest/record/" + std::to_string(stamps[n]);
  };
  for (auto _ : state) {
    std::size_t next = 0;
    int running = 0;
    std::string target;
    const auto start = [&](std::size_t slot) {
      target = url(next++);
      bodies[slot].clear();
      curl_easy_setopt(handles[slot], CURLOPT_URL, target.c_str());
      curl_multi_add_handle(multi, handles[slot]);
    };
    for (std::size_t slot = 0; slot < kAtOnce; ++slot) start(slot);
    do {
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        void* p = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &p);
        const auto slot = reinterpret_cast<std::size_t>(p);
        curl_multi_remove_handle(multi, m->easy_handle);
        benchmark::DoNotOptimize(Net::Beacon::getRecord(bodies[slot]));
        if (next < stamps.size()) {
          start(slot);
          ++running;
        }
      }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running > 0);
  }
  for (CURL* h : handles) curl_easy_cleanup(h);
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// 16 threads sharing out the same 1000 free-function queries.
void freeThreads(benchmark::State& state) {
  const auto& server = standIn(0);
  const auto stamps = timeStamps(server);
  constexpr int kThreads = 16;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = static_cast<std::size_t>(t); i < stamps.size(); i += kThreads) {
          benchmark::DoNotOptimize(Net::Beacon::getCurrentRecord(stamps[i]));
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(clientQuery)->Name("query/client")->UseRealTime()->MinTime(1.0);
BENCHMARK(rawReused)->Name("query/raw_curl_reused")->UseRealTime()->MinTime(1.0);
BENCHMARK(clientAgainstRawReused)->Name("query/client_and_raw_curl_reused")->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(clientAgainstPlain, hooked, true)->Name("query/client_hooked_and_plain")
    ->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(clientAgainstPlain, two_bases, false)
    ->Name("query/client_two_bases_and_one")->UseRealTime()->MinTime(1.0);
BENCHMARK(getRecords)->Name("query/get_records_1000")->Args({0, 0})->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(getRecords)->Name("query/get_records_1000_one_thread")->Args({0, 1})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(getRecordsShared)->Name("query/get_records_1000_shared")->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(rawMulti)->Name("query/raw_curl_multi_1000")->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(freeThreads)->Name("query/free_16_threads_1000")->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Five seconds an iteration for the sequential side: a few repetitions do.
BENCHMARK(getRecords)->Name("query/get_records_1000_slow")->Args({5, 0})->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(sequentialClient)->Name("query/sequential_1000_slow")->Arg(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
