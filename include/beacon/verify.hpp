/// @file
/// beacon: checking records, their signatures and the links of the chain.
///
/// Included by \<beacon/beacon.hpp\>; it may also be included on its own.
///
/// Each record is signed by the service's RSA key: `checkRecord` tells a
/// genuine record from a forged or corrupted one, `checkLink` tells whether
/// two records follow each other in the chain, and `checkChain` does both
/// along a run of records. `ChainChecker` does the same for a chain handed
/// over in parts, keeping the last record of each part to link the next to,
/// and may spread the signature checks over threads of its own. Nothing here
/// touches the network; only a `ChainChecker` made for more than one thread
/// starts threads, and only within `add` and `addAll`. The same records and
/// key always give the same answer.
///
/// Example:
///
/// @code{.cpp}
///   using namespace Net::Beacon;
///   const PublicKey key = PublicKey::fromPem(pemTextOfTheServiceKey);
///   const std::optional<Record> record = getRecord(documentBytes);
///   if (record && checkRecord(*record, key) == Flaw::none) { /* genuine */ }
///
///   std::vector<Record> run = ...;  // consecutive records, oldest first
///   if (const auto flaw = checkChain(run, key)) {
///     std::cerr << "record " << flaw->index << ": " << flaw->flaw << '\n';
///   }
///
///   ChainChecker checker(key, 0);  // a thread per hardware thread
///   while (/* more records arrive */) {
///     std::vector<Record> part = ...;  // the next ones, oldest first
///     if (const auto flaw = checker.add(part)) { /* flaw->index counts from
///                                                   the first record added */ }
///   }
///
///   for (const ChainFlaw& f : checker.addAll(nextPart)) { /* every flaw */ }
/// @endcode

#ifndef BEACON_VERIFY_HPP
#define BEACON_VERIFY_HPP

#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t
#include <iosfwd>       // std::ostream
#include <memory>       // std::shared_ptr
#include <optional>     // std::optional
#include <span>         // std::span
#include <stdexcept>    // std::runtime_error
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move
#include <vector>       // std::vector

#include "beacon/export.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace detail {
struct KeyAccess;
}  // namespace detail

/// What is wrong with a record, or with a record and the one before it.
enum class Flaw {
  none,             ///< nothing: the record (or link) checks out
  unreadableField,  ///< an integer field does not read (it throws ReadError)
  malformedValue,   ///< a field is not of the service's form (see checkRecord)
  wrongSignature,   ///< the signature does not verify under the key
  wrongOutput,      ///< the output value is not the hash of the signature
  brokenLink,       ///< the previous output value is not the one before's output
  outOfOrder,       ///< the time stamp does not come after the one before's
  notAsked,         ///< the record is not the one asked for (see CheckError)
  conflicting,      ///< another record of the same time stamp was met (see
                    ///< Archive): the service answered two ways
};

/// A short English phrase for `flaw`, such as "the signature does not
/// verify"; "no flaw" for `Flaw::none`.
[[nodiscard]] BEACON_API std::string_view describe(Flaw flaw) noexcept;

/// Writes `describe(flaw)`.
BEACON_API std::ostream& operator<<(std::ostream& out, Flaw flaw);

/// Raised for a record that does not check out, by code that checks what it
/// fetches; it carries the flaw, the time stamp of the record in question and
/// a message, which is `what()`. Copying never throws.
class BEACON_API CheckError : public std::runtime_error {
 public:
  /// `what()` is `message`.
  CheckError(Flaw flaw, std::int64_t timeStamp, const std::string& message);

  /// What is wrong with the record.
  Flaw flaw() const noexcept { return flaw_; }
  /// The time stamp of the record in question.
  std::int64_t timeStamp() const noexcept { return timeStamp_; }

 private:
  Flaw flaw_;
  std::int64_t timeStamp_;
};

/// An RSA public key of the service, the one its records are signed with.
///
/// A key is immutable. Copies share one underlying key, so copying is cheap
/// and never throws, and any number of threads may use one key, or copies of
/// it, at once. A moved-from key still holds the key. What OpenSSL needs to
/// verify with it is set up once, when it is read, for every check after.
class PublicKey {
 public:
  /// Reads the first PEM block of `pem`: a "PUBLIC KEY" block
  /// (SubjectPublicKeyInfo), or a "CERTIFICATE" block (X.509), whose subject
  /// key is taken. A certificate's validity dates, issuer, signature and
  /// revocation are not checked: it only carries the key. Text around the
  /// block is ignored.
  ///
  /// Throws `std::invalid_argument` when there is no PEM block, the block is
  /// damaged, it holds a key that is not RSA, or it is of any other kind; a
  /// private key is refused, so that no secret is ever taken in. An RSA key
  /// that cannot be the service's is refused too, `what()` saying why: an
  /// exponent below 3 or even (under an exponent of 1 every message is its
  /// own signature), a modulus of under 2048 or over 16384 bits, or any key
  /// OpenSSL will not verify with (such as an exponent of over 64 bits with a
  /// modulus of over 3072 bits).
  [[nodiscard]] BEACON_API static PublicKey fromPem(std::string_view pem);
  /// `fromPem` of the file at `path`. Throws `std::system_error` (with the
  /// system's error code, naming the file) when it cannot be read, and what
  /// `fromPem` throws for what it holds; a file of over 1 MiB, which no key
  /// needs, is refused as `std::invalid_argument` before it is read whole.
  [[nodiscard]] BEACON_API static PublicKey fromPemFile(std::string_view path);

  /// Declared copies and no moves, so that moving copies too and no key is
  /// ever empty.
  PublicKey(const PublicKey&) noexcept = default;
  /// Shares the other's key, as a copy does.
  PublicKey& operator=(const PublicKey&) noexcept = default;
  ~PublicKey() = default;

  /// True when both hold the same key (modulus and exponent), wherever each
  /// was read from.
  BEACON_API bool operator==(const PublicKey& other) const;

 private:
  struct Impl;  // defined by the library
  explicit PublicKey(std::shared_ptr<const Impl> impl) noexcept
      : impl_(std::move(impl)) {}
  friend struct detail::KeyAccess;  // how the checks reach the key

  std::shared_ptr<const Impl> impl_;
};

/// The key's fingerprint, by which to name it: the SHA-256 digest of its DER
/// SubjectPublicKeyInfo, as 64 lower-case hexadecimal digits; the same for a
/// key read from a certificate as from its PUBLIC KEY block. Throws
/// `std::bad_alloc` when memory runs out.
[[nodiscard]] BEACON_API std::string fingerprint(const PublicKey& key);

/// Checks one record on its own and returns its first flaw, in this order:
///
/// 1. `unreadableField`: `frequency`, `timeStamp` or `statusCode` throws
///    `ReadError` (caught here);
/// 2. `malformedValue`: `frequency` or `statusCode` outside the 32-bit range;
///    `version` holding a character above 127; `seedValue`,
///    `previousOutputValue` or `outputValue` not exactly 128 hexadecimal
///    digits; `signatureValue` not hexadecimal digits spelling exactly the
///    key's size in bytes (512 digits for a 2048-bit key);
/// 3. `wrongSignature`: the signature (RSA, PKCS #1 v1.5, SHA-512) does not
///    verify under `key`. The service signs `version`, then `frequency` (4
///    bytes), `timeStamp` (8 bytes), the bytes of `seedValue` and of
///    `previousOutputValue`, and `statusCode` (4 bytes), integers big-endian;
///    its `signatureValue` spells the signature least significant byte first;
/// 4. `wrongOutput`: `outputValue` is not the SHA-512 hash of the signature
///    as `signatureValue` spells it.
///
/// `Flaw::none` when the record passes. Hexadecimal digits may be in either
/// case. Never throws `ReadError`; throws `std::bad_alloc` when memory runs
/// out, and `std::runtime_error` should OpenSSL be unable to run SHA-512 or
/// RSA at all (a broken installation).
[[nodiscard]] BEACON_API Flaw checkRecord(const Record& record, const PublicKey& key);

/// Checks that `later` follows `earlier` in the chain; no signature is checked.
///
/// `outOfOrder` when `later`'s time stamp is not greater than `earlier`'s.
/// Then, when `later` starts a chain (`statusCode` 1), `brokenLink` unless its
/// `previousOutputValue` is all zeros; otherwise (0, or 2 after a gap),
/// `brokenLink` unless its `previousOutputValue` spells the same bytes as
/// `earlier.outputValue()`. `unreadableField` or `malformedValue`, as in
/// `checkRecord`, when a field this needs cannot be read. Throws only
/// `std::bad_alloc`.
[[nodiscard]] BEACON_API Flaw checkLink(const Record& earlier, const Record& later);

/// A flaw of a run of records, and where it is.
struct ChainFlaw {
  std::size_t index;  ///< of the record: in the span for `checkChain`,
                      ///< from the first record ever added for `ChainChecker`
  /// What is wrong there.
  Flaw flaw;

  /// True when both index and flaw are equal.
  friend bool operator==(const ChainFlaw&, const ChainFlaw&) = default;
};

/// Checks `records` in order: each with `checkRecord`, then with `checkLink`
/// against the record before it. The first flaw found, with the index of the
/// record it was found on; nothing when every record passes (an empty span
/// passes). Throws as `checkRecord` does.
[[nodiscard]] BEACON_API std::optional<ChainFlaw> checkChain(
    std::span<const Record> records, const PublicKey& key);

/// Checks a chain handed over in parts, oldest first, as `checkChain` checks
/// it whole: each record with `checkRecord`, then with `checkLink` against
/// the record before it, the first record of a part against the last one of
/// the part before. It keeps that last record and the count of records
/// added, and no more, however long the chain grows.
///
/// One checker is for one thread at a time; copies are independent of each
/// other.
class ChainChecker {
 public:
  /// Checks with `key` on up to `threads` threads, the caller's among them;
  /// 0 for one per hardware thread. Throws `std::invalid_argument` when
  /// `threads` is negative.
  BEACON_API explicit ChainChecker(PublicKey key, int threads = 1);

  /// Checks `records`, which follow the records added before, and returns
  /// the first flaw among them, its index counted from the first record ever
  /// added; nothing when every one passes (an empty span passes and changes
  /// nothing). Whatever it finds, the last of `records` becomes the record
  /// the next call links to, so adding may go on to find later flaws.
  ///
  /// With more than one thread, a span of at least 128 records has its
  /// checks spread over up to one thread per 64 records, which have all
  /// ended when `add` returns; the answer is the one a single thread gives.
  /// Should a thread not start, the threads that did do its share.
  ///
  /// Throws as `checkRecord` does, where one thread checking in order would,
  /// and then leaves the checker as it was.
  [[nodiscard]] BEACON_API std::optional<ChainFlaw> add(
      std::span<const Record> records);

  /// Checks `records` as `add` does, and returns every flaw among them
  /// rather than the first: in chain order, indexes counted as `add`
  /// counts them, each record's own flaws (`wrongSignature` and then
  /// `wrongOutput` when both hold, which `checkRecord` reports as the
  /// first alone), then its link's. Each record is linked to the one
  /// before as that one was added, flawed or not. A link that cannot be
  /// checked for a field that does not read or is malformed is not listed:
  /// that field is the own flaw of one of the two records, listed with it.
  /// Empty when every record passes. Spread over threads, and throws, as
  /// `add` does.
  [[nodiscard]] BEACON_API std::vector<ChainFlaw> addAll(
      std::span<const Record> records);

  /// The records added so far.
  std::size_t count() const noexcept { return count_; }

 private:
  PublicKey key_;
  unsigned threads_;
  std::optional<Record> last_;  // the last record added
  std::size_t count_ = 0;
};

}  // namespace Net::Beacon

#endif  // BEACON_VERIFY_HPP
