// Runs the benchmarks, then prints each goal as a ratio of two measurements
// of this same run, and the heap a decoded record keeps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_counter.hpp"
#include "beacon/beacon.hpp"
#include "documents.hpp"

namespace {

// Keeps every run's figures beside printing them as usual.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Files each usable run's figures under its name, for main() to look up, and then prints the
  // runs. The single repetitions of a benchmark come before their aggregates and share the same
  // run name, so the chosen aggregate overwrites what the repetitions left.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Queries are compared by real time, which is their cost, and with
      // repetitions by the median; single-threaded runs by CPU time, which
      // other load disturbs less, and by the fastest repetition (see
      // fastest.hpp); other runs measured in real time (threads of the
      // library's own) by real time and the fastest repetition.
      const bool query = run.run_name.str().starts_with("query/");
      // UseRealTime puts "real_time" into the run's name; queries count by real time even without
      // it.
      const bool realTime = query || run.run_name.time_type == "real_time";
      // Of the aggregates (mean, median, stddev and so on) one alone is kept. "min" is no built-in
      // statistic: a benchmark has it only if it registers it with ComputeStatistics.
      const bool chosen = run.run_type == Run::RT_Aggregate &&
                          run.aggregate_name == (query ? "median" : "min");
      // A run that ended in SkipWithError stores nothing, so a failed benchmark leaves its row out
      // instead of showing a false ratio.
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !chosen)) {
        continue;
      }
      // Named without the repetitions that byFastest sets (fastest.hpp).
      std::string name = run.run_name.str();
      // "text/show/min_time:0.050/repeats:41" is filed as "text/show". Any other suffix stays,
      // such as "/min_time:0.050/repeats:15", and main() has to spell it out in its lookups. This
      // text must match what byFastest sets, or those lookups find nothing.
      constexpr std::string_view kFastest = "/min_time:0.050/repeats:41";
      if (const auto at = name.find(kFastest); at != std::string::npos) {
        name.erase(at, kFastest.size());
      }
      // The first run of a name makes an entry of zeros; later ones update it. A counter the run
      // does not have leaves its field alone.
      Figures& f = figures[name];
      // The time per iteration in the benchmark's own unit, which is not converted here: two
      // benchmarks divided by each other in main() must be registered with the same unit.
      f.time = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) f.itemsPerSecond = items->second.value;
      const auto allocs = run.counters.find("allocs_per_call");
      if (allocs != run.counters.end()) f.allocsPerCall = allocs->second.value;
      const auto peak = run.counters.find("peak_rss_mib");
      if (peak != run.counters.end()) f.peakMiB = peak->second.value;
      const auto perRecord = run.counters.find("requests_per_record");
      if (perRecord != run.counters.end()) f.requestsPerRecord = perRecord->second.value;
      const auto size = run.counters.find("size_over_fields");
      if (size != run.counters.end()) f.sizeOverFields = size->second.value;
      // These three ratios share one field, as main() tells them apart by the benchmark's name.
      // Should a run carry more than one, the last in this list would stay.
      for (const char* pair : {"client_over_raw", "hooked_over_plain", "two_bases_over_one"}) {
        const auto paired = run.counters.find(pair);
        if (paired != run.counters.end()) f.clientOverRaw = paired->second.value;
      }
      // The first five come from auditTime and the last three from syncTime. main() takes exactly
      // five entries as the sign of a complete auditTime, so a counter added to that benchmark and
      // to this list must change that test too.
      for (const char* audit : {"first_flaw_s", "every_flaw_s", "all_flawed_s",
                                "every_flaw_over_first_flaw", "all_flawed_over_first_flaw",
                                "audit_s", "sync_s", "sync_over_audit"}) {
        const auto it = run.counters.find(audit);
        if (it != run.counters.end()) f.audits[audit] = it->second.value;
      }
      const auto median = run.counters.find("median_delay_s");
      if (median != run.counters.end()) f.medianDelay = median->second.value;
      const auto most = run.counters.find("delay_95_s");
      if (most != run.counters.end()) f.delay95 = most->second.value;
    }
    // Hands on all the runs, also those skipped above, so the console shows errors and every
    // aggregate.
    ConsoleReporter::ReportRuns(runs);
  }

  // Zero stands for "not measured": main() leaves out a row whose counter is still zero, except
  // for allocsPerCall, which it prints as it is.
  struct Figures {
    double time = 0;
    double itemsPerSecond = 0;
    double allocsPerCall = 0;
    double peakMiB = 0;  // of a child process
    double requestsPerRecord = 0;  // of a watch
    double medianDelay = 0, delay95 = 0;  // of a watch: seconds after publication
    double clientOverRaw = 0;  // of queries taken in turns, one against the other
    std::map<std::string, double> audits;  // of audits taken in turns
    double sizeOverFields = 0;  // of an archive
  };
  // Read by main() once all benchmarks have run; the key is the run's name as ReportRuns shortened
  // it.
  std::map<std::string, Figures> figures;
};

// What the live counts grew by while one record was decoded and kept, beside the length of its
// texts, from which main() makes the budget.
struct Retained {
  std::size_t bytes;
  std::size_t blocks;
  std::size_t fieldTextBytes;
};

// The heap one decoded record keeps, once all its fields have been used.
Retained retainedByARecord() {
  // Made before counting starts, so that the document's own memory is not taken for the record's.
  const std::string document = beacon_bench::serviceDocument();
  const beacon_bench::Counting counting;
  const auto before = beacon_bench::heapCount();
  // Blocks that decoding allocates and frees again cancel out in the live counts, so the
  // difference holds just what the record keeps. Only memory from operator new is seen.
  std::optional<Net::Beacon::Record> record = Net::Beacon::getRecord(document);
  (void)record->frequency();
  (void)record->timeStamp();
  (void)record->statusCode();
  // Taken while `record` is still alive; after its destruction the difference would no longer show
  // what it holds.
  const auto after = beacon_bench::heapCount();
  // The texts of the eight elements, as they stand in the document.
  const std::size_t texts = std::string("Version 1.0").size() + 2 + 10 +
                            record->seedValue().size() +
                            record->previousOutputValue().size() +
                            record->signatureValue().size() +
                            record->outputValue().size() + 1;
  // The fixed part of `texts` is 11 bytes of version, 2 of frequency, 10 of time stamp and 1 of
  // status code, 24 in all; the four long values are measured.
  return {after.liveBytes - before.liveBytes,
          after.liveBlocks - before.liveBlocks, texts};
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the benchmarks, because Counting counts the whole program: allocations of other
  // threads between the two counts would be added to the record's.
  const Retained retained = retainedByARecord();
  // Initialize takes the library's own flags out of argv; whatever is left is unknown, and the
  // program ends with 1 before anything is run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Recorder recorder;
  // Returns when all selected benchmarks are done. A filter on the command line may leave out many
  // of them, so the lookups below must bear a missing name.
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  const auto& f = recorder.figures;
  // Uses find rather than operator[], which would add an empty entry for a name that did not run
  // and cannot be used on a const map.
  const auto time = [&f](const std::string& name) -> std::optional<double> {
    const auto it = f.find(name);
    if (it == f.end()) return std::nullopt;
    return it->second.time;
  };
  std::printf("\n%-58s %8s %8s\n", "goal (measured / baseline)", "ratio", "goal");
  // Prints measured over baseline, or nothing if either is missing or the baseline is zero. The
  // goal is text for the reader: it is not compared with the ratio, and the exit status does not
  // depend on it.
  const auto row = [](const std::string& what, std::optional<double> measured,
                      std::optional<double> baseline, const char* goal) {
    if (!measured || !baseline || *baseline == 0) return;
    std::printf("%-58s %8.2f %8s\n", what.c_str(), *measured / *baseline, goal);
  };
  for (const auto& doc : beacon_bench::decodedDocuments()) {
    const std::string& d = doc.name;
    // Only documents whose name starts with "service" have goals; for the others the ratio is
    // shown with "-".
    const bool service = d.starts_with("service");
    row("decode " + d + ": library / pugixml by hand",
        time("decode/library/" + d), time("decode/pugixml_peer/" + d),
        service ? "<= 0.40" : "-");
    row("decode " + d + ": library / floor", time("decode/library/" + d),
        time("decode/floor/" + d), service ? "<= 2.00" : "-");
  }
  for (const char* size : {"1KiB", "16KiB", "256KiB", "1024KiB", "16384KiB"}) {
    row(std::string("decode, a seed of ") + size + ": library / floor",
        time(std::string("decode/large_field_library/") + size),
        time(std::string("decode/large_field_floor/") + size), "<= 2.00");
  }
  row("checkRecord / the same with OpenSSL, context made once", time("verify/library"),
      time("verify/openssl_peer"), "<= 1.05");
  row("  OpenSSL, context made each call / made once",
      time("verify/openssl_peer_context_each_call"), time("verify/openssl_peer"), "-");
  if (const auto check = time("verify/library")) {
    // Printed without conversion, so the heading holds only while verify/library is registered in
    // microseconds.
    std::printf("%-58s %8.1f %8s\n", "checkRecord: microseconds per record",
                *check, "-");
  }
  {
    constexpr const char* kChain = "verify/chain_checker_10000/";
    constexpr const char* kRuns = "/min_time:0.050/repeats:15/real_time";
    // chain("8") looks up "verify/chain_checker_10000/8/min_time:0.050/repeats:15/real_time". With
    // 15 repetitions instead of 41, the suffix is not removed by ReportRuns.
    const auto chain = [&](const char* threads) {
      return time(std::string(kChain) + threads + kRuns);
    };
    // The number of hardware threads is part of the row because the goal depends on it: with 4 of
    // them, even perfect sharing brings the ratio down to 0.25 only.
    row("ChainChecker of 10000: 8 threads / 1 (" +
            std::to_string(std::thread::hardware_concurrency()) +
            " hardware threads)",
        chain("8"), chain("1"), "<= 0.20");
    if (const auto one = chain("1")) {
      // From milliseconds for 10000 records to microseconds for one: 500 ms would give 500 * 1000
      // / 10000 = 50.
      std::printf("%-58s %8.1f %8s\n",
                  "ChainChecker, 1 thread: microseconds per record",
                  *one * 1000 / 10000, "-");
    }
  }
  {
    // A draw's time per value, counted in SHA-256 digests of 140 bytes.
    constexpr const char* kRuns = "/min_time:0.050/repeats:15";
    // Each draw benchmark makes 10^6 values, so a draw of 50 000 000 ns comes to 50 ns a value,
    // which can be set against the time of one digest. A draw that did not run stays empty, and
    // its rows are left out.
    const auto perValue = [&](const char* name) -> std::optional<double> {
      const auto whole = time(std::string(name) + kRuns);
      if (!whole) return std::nullopt;
      return *whole / 1e6;
    };
    row("drawDistinct of 10^6 of [1, 10^9]: per value / a SHA-256",
        perValue("draw/distinct_1000000"), time("draw/sha256_140"), "<= 0.75");
    row("drawOrder of 10^6: per value / a SHA-256", perValue("draw/order_1000000"),
        time("draw/sha256_140"), "<= 0.75");
    row("  SHA-256, EVP_sha256() looked up each call / fetched once",
        time("draw/sha256_140_implicit_fetch"), time("draw/sha256_140"), "-");
    // The absolute times behind the ratios above, under the same lookups; a missing one prints no
    // line.
    const auto nanoseconds = [](const char* what, std::optional<double> value) {
      if (value) std::printf("%-58s %8.1f %8s\n", what, *value, "-");
    };
    nanoseconds("SHA-256 of 140 bytes: nanoseconds", time("draw/sha256_140"));
    nanoseconds("drawDistinct: nanoseconds per value", perValue("draw/distinct_1000000"));
    nanoseconds("drawOrder: nanoseconds per value", perValue("draw/order_1000000"));
  }
  row("show / a Text of its length made by one memcpy", time("text/show"),
      time("text/floor"), "<= 2.50");
  row("show / ostringstream formatter by hand", time("text/show"),
      time("text/user_ostringstream"), "<= 0.05");
  row("toJson / a string of its length made by one memcpy", time("json/to_json"),
      time("json/floor"), "-");
  row("toJson / show", time("json/to_json"), time("text/show"), "<= 1.00");
  // Query rows: what is measured, over what, both by benchmark name.
  const struct {
    const char* what;
    // Both names are written in full, with the arguments, iterations, repetitions and "/real_time"
    // the library adds to them. If a registration changes and its name here does not, the row
    // silently disappears.
    const char* measured;
    const char* baseline;
    const char* goal;
  } queryRows[] = {
      {"query / raw fresh-handle libcurl GET",
       "query/library/min_time:1.000/real_time",
       "query/raw_curl/min_time:1.000/real_time", "<= 1.10"},
      {"Client query / free-function query", "query/client/min_time:1.000/real_time",
       "query/library/min_time:1.000/real_time", "<= 0.50"},
      {"  raw reused libcurl handle / raw fresh-handle GET",
       "query/raw_curl_reused/min_time:1.000/real_time",
       "query/raw_curl/min_time:1.000/real_time", "-"},
      {"  Client query / raw reused libcurl handle, rows apart",
       "query/client/min_time:1.000/real_time",
       "query/raw_curl_reused/min_time:1.000/real_time", "-"},
      {"getRecords of 1000 / 16 threads of free-function queries",
       "query/get_records_1000/0/0/real_time", "query/free_16_threads_1000/real_time",
       "<= 0.30"},
      {"  the same on one thread / the same 16 threads",
       "query/get_records_1000_one_thread/0/1/real_time",
       "query/free_16_threads_1000/real_time", "-"},
      {"  raw libcurl multi loop of 1000 / the same 16 threads",
       "query/raw_curl_multi_1000/real_time", "query/free_16_threads_1000/real_time",
       "-"},
      {"getRecords of 1000 on one thread / raw libcurl multi loop",
       "query/get_records_1000_one_thread/0/1/real_time",
       "query/raw_curl_multi_1000/real_time", "-"},
      {"getRecords of 1000 beside 8 threads of queries / alone",
       "query/get_records_1000_shared/real_time", "query/get_records_1000/0/0/real_time",
       "<= 2.00"},
      {"getRecords of 1000, 5 ms replies / 1000 sequential queries",
       "query/get_records_1000_slow/5/0/iterations:1/repeats:3/real_time",
       "query/sequential_1000_slow/5/iterations:1/repeats:3/real_time", "<= 0.10"},
      {"getChain of 1440, 20 ms replies / one next at a time",
       "query/get_chain_1440/0/iterations:1/repeats:2/real_time",
       "query/sequential_chain_1440/0/iterations:1/repeats:2/real_time", "<= 0.10"},
      {"  the same, a gap every 100 records",
       "query/get_chain_1440/100/iterations:1/repeats:2/real_time",
       "query/sequential_chain_1440/100/iterations:1/repeats:2/real_time", "<= 0.15"},
      {"getChain of 1440 through an archive that holds them / without",
       "query/get_chain_1440_archived/iterations:3/repeats:2/real_time",
       "query/get_chain_1440/0/iterations:1/repeats:2/real_time", "<= 0.20"},
  };
  for (const auto& r : queryRows) row(r.what, time(r.measured), time(r.baseline), r.goal);
  // Records or queries per second, where more is better: the ratio should be above 1, unlike those
  // of times. With 1000 a second on one thread and 3500 on four, the row shows 3.50.
  const auto items = [&f](const std::string& name) -> std::optional<double> {
    const auto it = f.find(name);
    if (it == f.end() || it->second.itemsPerSecond == 0) return std::nullopt;
    return it->second.itemsPerSecond;
  };
  for (const char* threads : {"4", "16"}) {
    row(std::string("query throughput: ") + threads + " threads / 1 thread",
        items(std::string("query/threads/real_time/threads:") + threads),
        items("query/threads/real_time/threads:1"), "> 1");
  }
  // Unlike the rows of ratios, the three lines made from this are printed in any case; -1.00 there
  // means that the benchmark did not run.
  const auto allocs = [&f](const std::string& name) {
    const auto it = f.find(name);
    return it == f.end() ? -1.0 : it->second.allocsPerCall;
  };
  std::printf("%-58s %8.2f %8s\n", "show: allocations per call",
              allocs("text/show"), "1");
  std::printf("%-58s %8.2f %8s\n", "show_list of 100: allocations per call",
              allocs("text/show_list_100"), "1");
  std::printf("%-58s %8.2f %8s\n", "toJson: allocations per call",
              allocs("json/to_json"), "1");
  // beacon-record audit: the peak of the long walk over the short one's, in
  // MiB, for it keeps a window of records, whatever the range.
  const auto peak = [&f](const std::string& name) -> std::optional<double> {
    const auto it = f.find(name);
    // A zero peak means that the run had no such counter, so it counts as not run.
    if (it == f.end() || it->second.peakMiB == 0) return std::nullopt;
    return it->second.peakMiB;
  };
  const auto shortAudit = peak("audit/peak_memory/1000/iterations:1/repeats:1/real_time");
  const auto longAudit = peak("audit/peak_memory/100000/iterations:1/repeats:1/real_time");
  if (shortAudit && longAudit) {
    std::printf("%-58s %8.1f %8s\n", "audit of 1000 records: peak resident MiB", *shortAudit, "-");
    std::printf("%-58s %8.1f %8s\n", "audit of 100000 records: peak resident MiB", *longAudit, "-");
    // The goal is on the difference, not the ratio: what the process needs for any range cancels
    // out, and what grows with the number of records remains. Peaks of 12.0 and 20.5 MiB would
    // give 8.5.
    std::printf("%-58s %8.1f %8s\n", "  100000 records - 1000 records, MiB", *longAudit - *shortAudit,
                "<= 64");
  }
  // beacon-record sync: the same, for it stores a part at a time; and its
  // time against audit's, which walks and checks as it does.
  const auto shortSync = peak("sync/peak_memory/1000/iterations:1/repeats:1/real_time");
  const auto longSync = peak("sync/peak_memory/100000/iterations:1/repeats:1/real_time");
  // Both lengths are needed for the difference, so if a filter or an error drops one of them, all
  // three lines are left out.
  if (shortSync && longSync) {
    std::printf("%-58s %8.1f %8s\n", "sync of 1000 records: peak resident MiB", *shortSync, "-");
    std::printf("%-58s %8.1f %8s\n", "sync of 100000 records: peak resident MiB", *longSync, "-");
    std::printf("%-58s %8.1f %8s\n", "  100000 records - 1000 records, MiB", *longSync - *shortSync,
                "<= 32");
  }
  if (const auto it = f.find("sync/time_100000/iterations:5/repeats:1/real_time");
      it != f.end() && it->second.audits.count("sync_over_audit") == 1) {
    // syncTime sets sync_s and sync_over_audit together at its end, so finding the one is enough
    // for at() not to throw on the other.
    const auto& a = it->second.audits;
    std::printf("%-58s %8.2f %8s\n", "sync of 100000 into a new archive / audit of them",
                a.at("sync_over_audit"), "<= 1.3");
    std::printf("%-58s %8.2f %8s\n", "  sync of 100000: seconds", a.at("sync_s"), "-");
  }
  // beacon-record audit of 100 000 records, listing every flaw, against the
  // audit that stopped checking at the first, taken in turns.
  if (const auto it = f.find("audit/time_100000/iterations:7/repeats:1/real_time");
      it != f.end() && it->second.audits.size() == 5) {
    // With all five counters present, none of the at() calls below can throw.
    const auto& a = it->second.audits;
    std::printf("%-58s %8.2f %8s\n", "audit of 100000, every flaw / first flaw, sound chain",
                a.at("every_flaw_over_first_flaw"), "<= 1.05");
    std::printf("%-58s %8.2f %8s\n", "  every flaw of 100000 flawed / first flaw, sound chain",
                a.at("all_flawed_over_first_flaw"), "<= 1.05");
    std::printf("%-58s %8.2f %8s\n", "  first-flaw audit of 100000: seconds", a.at("first_flaw_s"),
                "-");
  }
  // The Client's query and the raw reused handle's, taken in turns.
  if (const auto it = f.find("query/client_and_raw_curl_reused/min_time:1.000/real_time");
      it != f.end() && it->second.clientOverRaw > 0) {
    // The ratio was worked out inside the benchmark from queries taken in turns, so the machine's
    // drift weighs on both sides alike; the row further up divides two separate benchmarks.
    std::printf("%-58s %8.2f %8s\n", "Client query / raw reused libcurl handle, GET + decode",
                it->second.clientOverRaw, "<= 1.05");
  }
  // A Client with a hook, and one with a second base, against a plain one.
  for (const auto& [name, what] :
       {std::pair{"query/client_hooked_and_plain/min_time:1.000/real_time",
                  "  Client query with a hook / without, in turns"},
        std::pair{"query/client_two_bases_and_one/min_time:1.000/real_time",
                  "  Client query of two bases / of one, in turns"}}) {
    // The value sits in clientOverRaw for these two as well, though it compares one Client with
    // another and not with raw libcurl.
    if (const auto it = f.find(name); it != f.end() && it->second.clientOverRaw > 0) {
      std::printf("%-58s %8.2f %8s\n", what, it->second.clientOverRaw, "<= 1.05");
    }
  }
  // A watch of a live chain: requests made over records given, and how
  // long after its publication each record came.
  for (const char* delay : {"200", "0"}) {
    const auto it =
        f.find(std::string("watch/live_60/") + delay + "/iterations:1/repeats:1/real_time");
    if (it == f.end() || it->second.requestsPerRecord == 0) continue;
    // `delay` is in milliseconds, as it stands in the benchmark's name: "200" becomes "0.2 s
    // late". The string_view makes this a comparison of texts; two char pointers would be compared
    // by address.
    const std::string what = std::string("watch of 60 records a second apart, ") +
                             (delay == std::string_view("0") ? "on time" : "0.2 s late");
    // A heading with empty columns for the three indented figures that follow.
    std::printf("%-58s %8s %8s\n", what.c_str(), "", "");
    std::printf("%-58s %8.2f %8s\n", "  requests / records",
                it->second.requestsPerRecord, "<= 1.20");
    std::printf("%-58s %8.2f %8s\n", "  median seconds from publication to next()",
                it->second.medianDelay, "<= 0.30");
    std::printf("%-58s %8.2f %8s\n", "  95th percentile of them, seconds", it->second.delay95,
                "<= 0.50");
  }
  // The archive: its file over the records' field texts, and checking what
  // it holds against checking the same records in memory.
  if (const auto it = f.find("archive/size_10000/iterations:1/repeats:1");
      it != f.end() && it->second.sizeOverFields > 0) {
    std::printf("%-58s %8.2f %8s\n", "archive of 10000 records: file bytes / field bytes",
                it->second.sizeOverFields, "<= 1.30");
  }
  // Both were registered in milliseconds and kept by their fastest repetition. Their names have no
  // min_time part, as archive_bench.cpp sets only the repetitions.
  row("advanceCheckpoint of 10000 archived / ChainChecker in memory",
      time("archive/advance_checkpoint_10000/repeats:15/real_time"),
      time("archive/chain_checker_10000/repeats:15/real_time"), "<= 1.30");
  row("range read of 10000 archived / ChainChecker in memory",
      time("archive/range_10000/repeats:15/real_time"),
      time("archive/chain_checker_10000/repeats:15/real_time"), "-");
  // For 1000 bytes of texts the budget is 1.5 * 1000 + 256 = 1756 bytes; a record keeping 1500
  // would show 0.85. The constant leaves room for what does not grow with the texts.
  const double budget = 1.5 * static_cast<double>(retained.fieldTextBytes) + 256;
  // The label is a temporary string; it lives until the whole printf call is over, so c_str()
  // stays valid for it.
  std::printf("%-58s %8.2f %8s\n",
              ("decoded record keeps " + std::to_string(retained.bytes) +
               " B in " + std::to_string(retained.blocks) +
               " blocks / (1.5 x " + std::to_string(retained.fieldTextBytes) +
               " B of texts + 256)").c_str(),
              static_cast<double>(retained.bytes) / budget, "<= 1.00");
}
