// What a checking Client asks of the records it returns: that they pass
// checkRecord and are the ones asked for.
#ifndef BEACON_CLIENT_CHECKING_HPP
#define BEACON_CLIENT_CHECKING_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "beacon/record.hpp"
#include "beacon/verify.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// The questions of the single queries, by what fits each.
enum class Question { last, current, previous, next, startChain };

// Whether `record` answers `question` about `timeStamp`: for `current` the
// record stamped `timeStamp`, for `previous` one before it, for `next` one
// after it, for `startChain` one at or before it, for `last` any. One whose
// stamp does not read cannot be judged by it, and is taken to fit.
bool fits(const Record& record, Question question, std::int64_t timeStamp) noexcept;

// `checkRecord`'s verdict, or `Flaw::notAsked` when the record passes it
// but is not an answer to `question` about `timeStamp` (for `startChain`,
// also one without status code 1).
Flaw judge(const Record& record, const PublicKey& key, Question question,
           std::int64_t timeStamp);

// The record's time stamp, none or `otherwise` when it does not read.
std::optional<std::int64_t> stampOf(const Record& record) noexcept;
std::int64_t stampOr(const Record& record, std::int64_t otherwise) noexcept;

// The error for `flaw` in the record stamped `timeStamp`; `what` says how
// it was come to ("the record asked for at", "the record of the chain at").
[[noreturn]] void raise(Flaw flaw, std::int64_t timeStamp, std::string_view what);
// Its text, which for `Flaw::notAsked` also names the stamp of `came`.
std::string flawText(Flaw flaw, std::int64_t timeStamp, std::string_view what,
                     const Record* came = nullptr);

// For an answer to `question` about `timeStamp` that does not fit it:
// `CheckError` with `Flaw::notAsked` for a checking Client (`checking`),
// `FetchError` of kind `protocol` otherwise, naming the stamp asked and
// the stamp that came.
[[noreturn]] void raiseMisfit(const Record& came, Question question, std::int64_t timeStamp,
                              bool checking);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_CHECKING_HPP
