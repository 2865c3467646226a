/*
 * Judges whether a record is an acceptable answer to a question about a time stamp, and words and
 * throws the errors for one that is not. `fits` compares stamps alone; `judge` runs checkRecord
 * before it, so its `notAsked` means a record that checks out but answers something else. Both
 * throwing functions take their text from `flawText`.
 */
#include "client/checking.hpp"

#include <string>

#include "beacon/queries.hpp"
#include "text/decimal.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

bool fits(const Record& record, Question question, std::int64_t timeStamp) noexcept {
  const std::optional<std::int64_t> stamp = stampOf(record);
  if (!stamp) return true;  // nothing to judge it by
  switch (question) {
    case Question::last:
      return true;
    case Question::current:
      return *stamp == timeStamp;
    case Question::previous:
      return *stamp < timeStamp;
    case Question::next:
      return *stamp > timeStamp;
    case Question::startChain:
      // At or before, not equal: for a question at 100, records stamped 100 and 40 fit and one
      // stamped 101 does not.
      return *stamp <= timeStamp;
  }
  return false;
}

Flaw judge(const Record& record, const PublicKey& key, Question question,
           std::int64_t timeStamp) {
  const Flaw flaw = checkRecord(record, key);
  if (flaw != Flaw::none) return flaw;
  // checkRecord has read every integer field by now: none throws here.
  if (question == Question::startChain && record.statusCode() != 1) return Flaw::notAsked;
  return fits(record, question, timeStamp) ? Flaw::none : Flaw::notAsked;
}

std::optional<std::int64_t> stampOf(const Record& record) noexcept {
  try {
    return record.timeStamp();
  } catch (const ReadError&) {
    // Only a ReadError becomes an absent stamp; being noexcept, the function ends the program on
    // any other exception.
    return std::nullopt;
  }
}

std::int64_t stampOr(const Record& record, std::int64_t otherwise) noexcept {
  return stampOf(record).value_or(otherwise);
}

std::string flawText(Flaw flaw, std::int64_t timeStamp, std::string_view what,
                     const Record* came) {
  std::string text = "beacon: " + std::string(what) + " time stamp " +
                     std::string(Decimal(timeStamp).view()) + ": " + std::string(describe(flaw));
  // Without `came` the text ends at the flaw's description, which is how `raise` calls it.
  if (flaw == Flaw::notAsked && came) {
    const std::optional<std::int64_t> stamp = stampOf(*came);
    text += stamp ? " (the service sent the record stamped " +
                        std::string(Decimal(*stamp).view()) + ")"
                  : " (the service sent a record whose time stamp does not read)";
  }
  return text;
}

void raise(Flaw flaw, std::int64_t timeStamp, std::string_view what) {
  throw CheckError(flaw, timeStamp, flawText(flaw, timeStamp, what));
}

void raiseMisfit(const Record& came, Question question, std::int64_t timeStamp, bool checking) {
  // Each phrase ends in a preposition because flawText puts " time stamp " and the number straight
  // after it: "the record asked for before time stamp 100".
  const char* const what = question == Question::previous ? "the record asked for before"
                           : question == Question::next   ? "the record asked for after"
                           : question == Question::startChain
                               ? "the start of the chain asked for at"
                               : "the record asked for at";
  const std::string text = flawText(Flaw::notAsked, timeStamp, what, &came);
  if (checking) throw CheckError(Flaw::notAsked, timeStamp, text);
  throw FetchError(text, FetchError::Kind::protocol);
}

}  // namespace Net::Beacon::detail
