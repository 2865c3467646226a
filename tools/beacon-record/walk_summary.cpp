/*
 * Runs a walk along the chain, keeps count of what it met and renders the result as one line of
 * text or JSON. walk turns the way getChain finished, exceptions included, into the summary's
 * ended and failure, but leaves the tally alone: that grows only as Tally::take is given the
 * records, one by one in chain order. summaryLine then reads the finished summary, and its wording
 * depends on ended, the tally and the optional counts agreeing with each other.
 */
#include "walk_summary.hpp"

#include <cstdio>  // std::snprintf

#include "messages.hpp"
#include "output.hpp"
#include "stamp_text.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// These names are part of the JSON output, so changing one changes what its readers see. The
// switch has no default, which lets a compiler warn when an enumerator is added without a name.
std::string_view endedName(Ended ended) {
  switch (ended) {
    case Ended::to: return "to";
    case Ended::chainEnd: return "chainEnd";
    case Ended::failure: return "failure";
    case Ended::maxFlaws: return "maxFlaws";
    case Ended::interrupted: return "interrupted";
    case Ended::archiveEnd: return "archiveEnd";
    case Ended::archiveFailure: return "archiveFailure";
  }
  return "unknown";
}

std::string shown(const std::optional<std::int64_t>& stamp) {
  return stamp ? stampWithUtc(*stamp) : "?";
}

std::string json(const WalkSummary& s) {
  std::string line = "{\"type\":\"summary\",\"ended\":\"" + std::string(endedName(s.ended)) +
                     "\",\"askedFrom\":" + std::to_string(s.askedFrom) +
                     ",\"askedTo\":" + std::to_string(s.askedTo) +
                     ",\"from\":" + jsonNumber(s.tally.first) +
                     ",\"to\":" + jsonNumber(s.tally.last) +
                     ",\"records\":" + std::to_string(s.tally.records);
  // An unset count is left out, which is not the same as zero: sync sets flaws to 0 for an empty
  // walk only when it was given a key. The failure member, by contrast, is written in every case,
  // as null when there is none.
  if (s.flaws) line += ",\"flaws\":" + std::to_string(*s.flaws);
  if (s.breaks) line += ",\"breaks\":" + std::to_string(*s.breaks);
  if (s.stored) line += ",\"stored\":" + std::to_string(*s.stored);
  line += ",\"gaps\":" + std::to_string(s.tally.gaps) +
          ",\"missingStamps\":" + std::to_string(s.tally.missingStamps) + ",\"failure\":";
  if (s.failure) {
    // The kind goes in without escaping, so it must hold no quote or backslash; the description
    // may hold either, and goes through jsonString. A status of 0 is written as null.
    line += "{\"kind\":\"" + s.failure->kind + "\",\"httpStatus\":" +
            (s.failure->httpStatus != 0 ? std::to_string(s.failure->httpStatus) : "null") +
            ",\"message\":" + jsonString(s.failure->description) + '}';
  } else {
    line += "null";
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.3f", s.seconds);
  return line + ",\"seconds\":" + took + '}';
}

std::string text(const WalkSummary& s) {
  const Tally& t = s.tally;
  // "0 records" rather than "no record", which a walk that failed is not.
  std::string line = counted(t.records, "record");
  if (t.records > 0) line += " from " + shown(t.first) + " to " + shown(t.last);
  // With no records there is nothing to pass, so no verdict is given even when flaws is set.
  if (s.flaws && t.records > 0) {
    line += ": ";
    if (*s.flaws > 0) {
      line += counted(*s.flaws, "flaw");
    } else {
      // A walk that failed or was stopped, or an archive that ended before
      // TO, passed only as far as it got.
      const bool cut = s.ended == Ended::failure || s.ended == Ended::interrupted ||
                       s.ended == Ended::archiveFailure || s.ended == Ended::archiveEnd;
      line += cut ? "no flaw so far" : "all pass";
    }
  }
  if (s.breaks && *s.breaks > 0) {
    line += "; " + counted(*s.breaks, "break") + " in the archive's stretch";
  }
  if (s.stored) line += "; " + std::to_string(*s.stored) + " newly stored";
  line += "; " + counted(t.gaps, "gap") + ", " + counted(t.missingStamps, "stamp") +
          " missing; ended: ";
  switch (s.ended) {
    case Ended::to:
      line += "reached the end asked";
      break;
    case Ended::chainEnd:
      // The walk also ends at a record it cannot walk on from.
      if (t.records == 0) {
        // The order of these tests matters: with no records, last is empty too and would be taken
        // for an unreadable stamp. The final branch is left with a last stamp that can be shown.
        line += "the service has no record from " + stampWithUtc(s.askedFrom) + " on";
      } else if (!t.last) {
        line += "the service gave a record whose stamp does not read";
      } else if (t.lastOutOfOrder) {
        line += "the service gave a record that does not follow the one before";
      } else {
        line += "the service has no record after " + shown(t.last);
      }
      break;
    case Ended::failure:
      // Drops the opening words so that the line reads "ended: failed after ...". failureText must
      // keep that opening, and failure must be set here: an empty text would make substr throw
      // std::out_of_range. walk sets ended and failure together.
      line += failureText(s).substr(std::string_view("the walk ").size());
      break;
    case Ended::maxFlaws:
      line += "stopped at flaw " + std::to_string(s.maxFlaws) + ", as --max-flaws asks";
      break;
    case Ended::interrupted:
      line += t.records == 0 ? std::string("interrupted before any record")
                             : "interrupted after " + shown(t.last);
      break;
    case Ended::archiveFailure:
      // Reads failure without a test, so whoever sets archiveFailure must fill it in as well.
      line += "the archive failed after " +
              (t.records == 0 ? std::string("no record") : shown(t.last)) + ": " +
              s.failure->description + " (" + s.failure->kind + ")";
      break;
    case Ended::archiveEnd:
      line += t.records == 0
                  ? "the archive holds none of the chain from " + stampWithUtc(s.askedFrom) + " on"
                  : "the archive holds no more of the chain after " + shown(t.last);
      break;
  }
  line += "; asked from " + stampWithUtc(s.askedFrom) + " to " + stampWithUtc(s.askedTo);
  char took[32];
  std::snprintf(took, sizeof took, " (%.2f s)", s.seconds);
  return line + took;
}

}  // namespace

// Compares the record with the one before, so the tests of last and frequency_ have to come before
// both are overwritten, and records must be raised last. A field that does not read never stops
// the count: the record is still added to records.
void Tally::take(const Record& record) {
  const std::optional<std::int64_t> stamp = readableTimeStamp(record);
  if (records == 0) first = stamp;
  try {
    if (record.statusCode() == 2) ++gaps;
  } catch (const ReadError&) {
  }
  // The step is measured by the frequency of the earlier record. With a frequency of 60, going
  // from stamp 1000 to 1240 is a step of 240, so 240 / 60 - 1 = 3 stamps are missing. A step of 90
  // is no whole multiple and adds nothing.
  if (records > 0 && last && stamp && frequency_ && *frequency_ > 0 && *stamp > *last) {
    // Unsigned: the step between any two stamps fits, however far apart.
    const auto step = static_cast<std::uint64_t>(*stamp) - static_cast<std::uint64_t>(*last);
    const auto frequency = static_cast<std::uint64_t>(*frequency_);
    if (step % frequency == 0 && step / frequency > 1) missingStamps += step / frequency - 1;
  }
  try {
    frequency_ = record.frequency();
  } catch (const ReadError&) {
    // Forgotten rather than kept, so that the next step is not measured by the frequency of some
    // older record.
    frequency_.reset();
  }
  // A repeated stamp counts as out of order too. When either stamp does not read, nothing can be
  // compared and this is false.
  lastOutOfOrder = records > 0 && stamp && last && *stamp <= *last;
  last = stamp;
  ++records;
}

// The empty stop token can never ask for a stop. The outcome is left in summary.ended.
void walk(const Client& client, WalkSummary& summary, const Sink& sink) {
  walk(client, summary.askedFrom, summary.askedTo, summary, sink, {});
}

// True only when the walk reached `to`; the end of the chain, a stop and a failure all give false,
// with the reason in summary.ended. Exceptions other than Stopped and FetchError are not caught
// here and leave ended as it was.
bool walk(const Client& client, std::int64_t from, std::int64_t to, WalkSummary& summary,
          const Sink& sink, std::stop_token stop) {
  try {
    switch (client.getChain(from, to, sink, stop)) {
      case WalkEnd::to: summary.ended = Ended::to; break;
      case WalkEnd::chainEnd: summary.ended = Ended::chainEnd; break;
      // A walk ended by its sink is put down to the flaw limit. A caller whose sink ends it for
      // another reason has to set ended afterwards, or the text will name --max-flaws.
      case WalkEnd::sink: summary.ended = Ended::maxFlaws; break;
    }
  } catch (const Stopped&) {
    summary.ended = Ended::interrupted;
  } catch (const FetchError& e) {
    summary.ended = Ended::failure;
    summary.failure = Failure{std::string(kindName(e.kind())), e.httpStatus(),
                              std::string(e.description())};
  }
  return summary.ended == Ended::to;
}

std::string summaryLine(const WalkSummary& summary, bool asJson) {
  return asJson ? json(summary) : text(summary);
}

std::string failureText(const WalkSummary& s) {
  if (!s.failure) return {};
  const std::string where =
      s.tally.records == 0 ? std::string("before any record") : "after " + shown(s.tally.last);
  return "the walk failed " + where + ": " + fetchFailure(s.failure->kind, s.failure->description);
}

// Only for words whose plural takes a plain s: 0 gives "0 gaps", 1 gives "1 gap".
std::string counted(std::uint64_t n, const std::string& word) {
  return std::to_string(n) + ' ' + word + (n == 1 ? "" : "s");
}

}  // namespace beacon_record
