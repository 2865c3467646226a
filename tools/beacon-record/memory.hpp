// beacon-record: running out of memory ends a run with exit 8 and a
// message, never an abort.
#ifndef BEACON_RECORD_MEMORY_HPP
#define BEACON_RECORD_MEMORY_HPP

namespace beacon_record {

// Sets memory aside that the first failed allocation gives back before it
// throws std::bad_alloc, so that the exception and the message can still
// be made. Without it an allocation that fails while the C++ runtime's
// emergency store is empty (as under a tight address-space limit, where
// even that store could not be had at start) ends in std::terminate. Call
// it first; false when the reserve itself cannot be had, and then the run
// should end at once with reportOutOfMemory().
bool keepMemoryInReserve();

// Writes "beacon-record: out of memory" on standard error, allocating
// nothing, and returns exit code 8.
int reportOutOfMemory();

}  // namespace beacon_record

#endif  // BEACON_RECORD_MEMORY_HPP
