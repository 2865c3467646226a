// Fuzz target: bytes as an archive's file, opened read-only and read
// through, and checked on several threads. The archive must refuse the file
// with an ArchiveError or read it; anything else (another exception, a
// crash, a sanitizer report, a hang) is a finding.
#include <unistd.h>  // getpid

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "beacon/beacon.hpp"

namespace {

using namespace Net::Beacon;

// One file a process, in the temporary folder: with -fork each child has
// its own.
const std::string& filePath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("beacon-fuzz-archive-" + std::to_string(::getpid()) + ".archive"))
          .string();
  return path;
}

void removeFiles() {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(filePath() + suffix, ignored);
  }
}

template <class Use>
void tolerateReadError(Use use) {
  try {
    use();
  } catch (const ReadError&) {
  }
}

const PublicKey& key() {
  static const PublicKey key = [] {
    std::ifstream in(BEACON_FUZZ_KEY);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PublicKey::fromPem(pem);
  }();
  return key;
}

void readThrough(const Archive& archive) {
  (void)archive.size();
  const std::optional<ArchivedRecord> newest = archive.newest();
  std::size_t records = 0;
  (void)archive.range(std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(),
                      [&](std::span<const ArchivedRecord> part) {
                        for (const ArchivedRecord& a : part) {
                          tolerateReadError([&] { (void)show(a.record); });
                          if (++records == 1) {
                            tolerateReadError(
                                [&] { (void)archive.get(a.record.timeStamp()); });
                          }
                        }
                        return true;
                      });
  if (newest) {
    tolerateReadError([&] { (void)archive.others(newest->record.timeStamp()); });
  }
  // Every record once, on threads that each read their own spans. (Their
  // order is the rows' stamps', which a damaged file's time stamp texts
  // need not follow, so it is not checked here.)
  std::size_t checked = 0;
  (void)archive.checkRange(std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), key(), 3,
                           [&](const ArchivedPart& part, std::span<const ChainFlaw> flaws) {
                             for (const ChainFlaw& f : flaws) {
                               if (f.index >= part.records.size()) __builtin_trap();
                             }
                             if (part.marks.size() != part.records.size()) __builtin_trap();
                             checked += part.records.size();
                             return true;
                           });
  if (checked != records) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  removeFiles();
  {
    std::ofstream out(filePath(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const Archive archive(filePath(), {.readOnly = true, .busyTimeout = std::chrono::milliseconds(0)});
    readThrough(archive);
  } catch (const ArchiveError&) {
  }
  removeFiles();
  return 0;
}
