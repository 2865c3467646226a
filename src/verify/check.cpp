/*
 * Checks one record against a key, and one record against the one before it. recordFlaws reads the
 * integers and decodes the hex fields; only when all are well formed does it hash the signed
 * bytes, verify the signature over that digest and compare the hash of the signature with the
 * output, so an early failure is returned alone. checkLink needs no key: it compares time stamps,
 * then the hash fields.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>

#include "verify/hex.hpp"
#include "verify/openssl.hpp"
#include "verify/public_key_impl.hpp"
#include "verify/record_flaws.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

using Digest = std::array<unsigned char, 64>;  // SHA-512, and the hash fields

bool fitsInt32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

bool isAscii(const Text& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char32_t c) { return c <= 127; });
}

[[noreturn]] void cannotHash() {
  throw std::runtime_error("beacon: OpenSSL cannot hash");
}

// The signed bytes, hashed a block at a time.
class SignedBytes {
 public:
  explicit SignedBytes(EVP_MD_CTX* context) : context_(context) {}

  void put(unsigned char byte) {
    // A full block is hashed only when another byte comes, so the index stays inside the block and
    // the last bytes, up to 256, wait for a flush.
    if (used_ == block_.size()) flush();
    block_[used_++] = byte;
  }
  void put(std::span<const unsigned char> bytes) {
    for (unsigned char b : bytes) put(b);
  }
  // `value` in `width` bytes, big-endian, two's complement.
  void putInteger(std::int64_t value, int width) {
    // The cast keeps the two's complement bits and the shifts take the top byte first: -2 in 4
    // bytes has shifts 24, 16, 8, 0 and gives ff ff ff fe. Higher bits are dropped, so the value
    // must fit `width`.
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      put(static_cast<unsigned char>(bits >> shift));
    }
  }
  void flush() {
    if (EVP_DigestUpdate(context_, block_.data(), used_) != 1) cannotHash();
    used_ = 0;
  }

 private:
  EVP_MD_CTX* context_;
  std::array<unsigned char, 256> block_;
  std::size_t used_ = 0;
};

struct Integers {
  std::int64_t frequency, timeStamp, statusCode;
};

}  // namespace

namespace detail {

RecordFlaws recordFlaws(const Record& record, const PublicKey& key) {
  Integers n{};
  try {
    n = {record.frequency(), record.timeStamp(), record.statusCode()};
  } catch (const ReadError&) {
    return {Flaw::unreadableField};
  }
  // Both numbers are hashed in 4 bytes and each version character in one, so a wider value would
  // lose bits and hash as another.
  if (!fitsInt32(n.frequency) || !fitsInt32(n.statusCode) ||
      !isAscii(record.version())) {
    return {Flaw::malformedValue};
  }
  const auto& k = detail::KeyAccess::of(key);
  Digest seed, previous, output;
  std::array<unsigned char, kMaxKeyBytes> spelled;  // as signatureValue has it
  const std::span<unsigned char> signature(spelled.data(), k.size);
  if (!detail::decodeHex(record.seedValue(), seed) ||
      !detail::decodeHex(record.previousOutputValue(), previous) ||
      !detail::decodeHex(record.outputValue(), output) ||
      !detail::decodeHex(record.signatureValue(), signature)) {
    return {Flaw::malformedValue};
  }

  const detail::ErrorMark mark;
  const detail::MdCtxPtr hashing(EVP_MD_CTX_new());
  if (!hashing) throw std::bad_alloc();
  Digest digest;
  if (EVP_DigestInit_ex2(hashing.get(), detail::sha512(), nullptr) != 1) {
    cannotHash();
  }
  SignedBytes message(hashing.get());
  for (char32_t c : record.version()) message.put(static_cast<unsigned char>(c));
  message.putInteger(n.frequency, 4);
  message.putInteger(n.timeStamp, 8);
  message.put(seed);
  message.put(previous);
  message.putInteger(n.statusCode, 4);
  // Without this the bytes still in the block would be missing from the digest.
  message.flush();
  if (EVP_DigestFinal_ex(hashing.get(), digest.data(), nullptr) != 1) {
    cannotHash();
  }

  // The key's context is shared by every thread: this check uses a copy.
  const detail::PkeyCtxPtr verifier(EVP_PKEY_CTX_dup(k.verifier.get()));
  if (!verifier) throw std::bad_alloc();
  // The service spells the signature least significant byte first.
  std::array<unsigned char, kMaxKeyBytes> reversed;
  std::reverse_copy(signature.begin(), signature.end(), reversed.begin());
  RecordFlaws found{};
  std::size_t count = 0;
  // The key verifies the finished digest, not the message; any result but 1 counts as a wrong
  // signature.
  if (EVP_PKEY_verify(verifier.get(), reversed.data(), k.size, digest.data(),
                      digest.size()) != 1) {
    found[count++] = Flaw::wrongSignature;
  }

  // Checked whatever the signature gave: the output is the hash of the
  // signature as spelt, forged or not.
  Digest hash;
  // The finished context is started again for a second digest, over `signature` in its spelt
  // order, not `reversed`.
  if (EVP_DigestInit_ex2(hashing.get(), detail::sha512(), nullptr) != 1 ||
      EVP_DigestUpdate(hashing.get(), signature.data(), signature.size()) != 1 ||
      EVP_DigestFinal_ex(hashing.get(), hash.data(), nullptr) != 1) {
    cannotHash();
  }
  if (hash != output) found[count++] = Flaw::wrongOutput;
  return found;
}

}  // namespace detail

Flaw checkRecord(const Record& record, const PublicKey& key) {
  // The signature is tested before the output, so a record with both flaws gives wrongSignature.
  return detail::recordFlaws(record, key)[0];
}

Flaw checkLink(const Record& earlier, const Record& later) {
  std::int64_t before = 0, after = 0, status = 0;
  try {
    before = earlier.timeStamp();
    after = later.timeStamp();
  } catch (const ReadError&) {
    return Flaw::unreadableField;
  }
  // Equal time stamps are out of order too. This comes before the status is read, so a bad status
  // goes unreported for such a pair.
  if (after <= before) return Flaw::outOfOrder;
  try {
    status = later.statusCode();
  } catch (const ReadError&) {
    return Flaw::unreadableField;
  }
  Digest previous;
  if (!fitsInt32(status) ||
      !detail::decodeHex(later.previousOutputValue(), previous)) {
    return Flaw::malformedValue;
  }
  if (status == 1) {  // a new chain starts from nothing
    // The earlier record's output is not read on this path: only its time stamp matters.
    return previous == Digest{} ? Flaw::none : Flaw::brokenLink;
  }
  Digest output;
  if (!detail::decodeHex(earlier.outputValue(), output)) {
    return Flaw::malformedValue;
  }
  return previous == output ? Flaw::none : Flaw::brokenLink;
}

}  // namespace Net::Beacon
