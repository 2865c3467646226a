#include "memory.hpp"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "exit_codes.hpp"

namespace beacon_record {
namespace {

// Enough for an exception, a message and unwinding; above malloc's mmap
// threshold, so that freeing it gives the address space back at once.
constexpr std::size_t kReserve = std::size_t{256} << 10;

void* reserve = nullptr;

void releaseReserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool keepMemoryInReserve() {
  reserve = std::malloc(kReserve);
  if (reserve) std::set_new_handler(releaseReserve);
  return reserve != nullptr;
}

int reportOutOfMemory() {
  static constexpr char kMessage[] = "beacon-record: out of memory\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  return kNoMemory;
}

}  // namespace beacon_record
