// beacon-record: its exit codes, one per outcome (--help and the manual
// page list them).
#ifndef BEACON_RECORD_EXIT_CODES_HPP
#define BEACON_RECORD_EXIT_CODES_HPP

namespace beacon_record {

enum Exit {
  kOk = 0,          // done: records printed, or every check passed
  kAbsent = 1,      // no record: the reply or a file is none, or a range holds none
  kUsage = 2,       // wrong usage
  kFetchError = 3,  // an exchange failed, or a walk part-way
  kReadError = 4,   // an integer field does not read
  kNoInput = 5,     // a file, the key or standard input cannot be read
  kFlaw = 6,        // a check failed (audit: even on a walk that failed after)
  kNoOutput = 7,    // standard output cannot be written
  kNoMemory = 8,    // memory (or a thread) could not be had
  kArchive = 9,     // the archive cannot be used: not one, busy, full, ...
  kInterrupted = 10,  // SIGINT or SIGTERM stopped a walk part-way
};

}  // namespace beacon_record

#endif  // BEACON_RECORD_EXIT_CODES_HPP
