/*
 * Judges a record in two stages, first by itself against the key, then by its fit to the question,
 * and turns a flaw into the CheckError a caller sees. The second stage reads fields without a
 * guard, so it must follow a passed first stage.
 */
#include "client/checking.hpp"

#include <string>

#include "text/decimal.hpp"

namespace Net::Beacon::detail {

namespace {

bool fits(const Record& record, Question question, std::int64_t timeStamp) {
  // checkRecord has read every integer field by now: none throws here.
  const std::int64_t stamp = record.timeStamp();
  switch (question) {
    case Question::last:
      return true;
    case Question::current:
      return stamp == timeStamp;
    case Question::previous:
      return stamp < timeStamp;
    case Question::next:
      return stamp > timeStamp;
    case Question::startChain:
      // Unlike previous, this accepts the very stamp asked about.
      return stamp <= timeStamp && record.statusCode() == 1;
  }
  // Reached only by a value that is none of the enumerators, which fits nothing.
  return false;
}

}  // namespace

Flaw judge(const Record& record, const PublicKey& key, Question question,
           std::int64_t timeStamp) {
  const Flaw flaw = checkRecord(record, key);
  if (flaw != Flaw::none) return flaw;
  return fits(record, question, timeStamp) ? Flaw::none : Flaw::notAsked;
}

std::optional<std::int64_t> stampOf(const Record& record) noexcept {
  try {
    return record.timeStamp();
  } catch (const ReadError&) {
    return std::nullopt;
  }
}

// The fallback lets an error message name some stamp even when the record's own does not read.
std::int64_t stampOr(const Record& record, std::int64_t otherwise) noexcept {
  return stampOf(record).value_or(otherwise);
}

void raise(Flaw flaw, std::int64_t timeStamp, std::string_view what) {
  throw CheckError(flaw, timeStamp,
                   "beacon: " + std::string(what) + " time stamp " +
                       std::string(Decimal(timeStamp).view()) + ": " +
                       std::string(describe(flaw)));
}

}  // namespace Net::Beacon::detail
