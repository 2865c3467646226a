/// @file
/// beacon: draws from a record that anyone can recompute.
///
/// Included by \<beacon/beacon.hpp\>; it may also be included on its own.
///
/// A beacon decides a choice nobody could have rigged: announce that the
/// record stamped T will decide, wait for it, check it, then derive the result
/// (lottery winners, an audit sample, an order) from its output value by a
/// published method. The method here is the SHA-256 sampler of election
/// audits, short enough to re-run by hand:
///
/// @code{.unparsed}
///   H(i)       the SHA-256 digest of the bytes  seed + "," + decimal(i),
///              read as a 256-bit unsigned big-endian integer; decimal(i) is
///              i in ASCII digits, no sign, no leading zeros ("1", "10")
///   integers   for i = 1, 2, ..., count:  low + H(i) mod (high - low + 1)
///   distinct   the same sequence, a value drawn before skipped (its i is
///              used up, the next i is tried), until count distinct values
///   order      start from 0, 1, ..., n-1; for i = 0, 1, ..., n-1 swap the
///              items at i and at H(i) mod (i + 1)
/// @endcode
///
/// The seed is used as the bytes it is (UTF-8 when the caller's text is).
/// For a record it is `drawSeed(record)`: the output value in upper-case
/// hexadecimal, 128 digits. In Python:
///
/// @code{.py}
///   import hashlib
///   def h(seed, i):
///       return int.from_bytes(hashlib.sha256(f"{seed},{i}".encode()).digest(), "big")
///   def integers(seed, low, high, count):
///       return [low + h(seed, i) % (high - low + 1) for i in range(1, count + 1)]
///   integers("a", 1, 100, 5)  # [27, 47, 22, 46, 62], as drawIntegers("a", 1, 100, 5)
/// @endcode
///
/// Example: three winners among 500 tickets, from a checked record.
///
/// @code{.cpp}
///   using namespace Net::Beacon;
///   const std::string seed = drawSeed(record);
///   for (const std::int64_t ticket : drawDistinct(seed, 1, 500, 3)) {
///     std::cout << ticket << '\n';
///   }
/// @endcode
///
/// Errors: `std::invalid_argument` as each function says; `std::length_error`
/// when `count` or `n` is more than a vector can hold, before anything is
/// drawn; `std::bad_alloc` when memory runs out; `std::runtime_error` should
/// OpenSSL be unable to run SHA-256 at all (a broken installation).
///
/// Thread safety: every function here may be called from any number of
/// threads at once. The same arguments give the same values everywhere.

#ifndef BEACON_DRAW_HPP
#define BEACON_DRAW_HPP

#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "beacon/export.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

/// The seed text of `record`: its `outputValue` as 128 upper-case hexadecimal
/// digits (digits given in lower case are raised). Does not check the record;
/// check it first. Throws `std::invalid_argument` when the output value is not
/// exactly 128 hexadecimal digits.
[[nodiscard]] BEACON_API std::string drawSeed(const Record& record);

/// `count` values of [`low`, `high`], the i-th (from 1) being
/// `low + H(i) mod (high - low + 1)`; values may repeat. The whole 64-bit
/// range works: `high - low + 1` may be up to 2^64, and then the value is
/// `low` plus the low 64 bits of H(i). Throws `std::invalid_argument` when
/// `high < low`.
[[nodiscard]] BEACON_API std::vector<std::int64_t> drawIntegers(
    std::string_view seed, std::int64_t low, std::int64_t high, std::size_t count);

/// `count` distinct values of [`low`, `high`]: `drawIntegers`' sequence with
/// every value drawn before skipped, in the order drawn. Throws
/// `std::invalid_argument` when `high < low`, or when `count` exceeds the
/// number of values in the range. Keeps the values drawn in a hash table (16
/// to 32 bytes a value), so the time grows with the number of values tried:
/// about `count` when it is small against the range.
[[nodiscard]] BEACON_API std::vector<std::int64_t> drawDistinct(
    std::string_view seed, std::int64_t low, std::int64_t high, std::size_t count);

/// A permutation of 0, 1, ..., `n` - 1: from the identity, for i = 0 ... n-1
/// the items at i and at `H(i) mod (i + 1)` are swapped.
[[nodiscard]] BEACON_API std::vector<std::size_t> drawOrder(std::string_view seed,
                                                           std::size_t n);

}  // namespace Net::Beacon

#endif  // BEACON_DRAW_HPP
