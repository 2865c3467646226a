/*
 * Turns a record into the row a store keeps and back again, so that field texts which are not
 * plain numbers survive the trip as they came. Going in, each integer field is reduced to a
 * number, a raw text or a message, and the version is packed into bytes; going out, the same cases
 * are undone. The two directions must change together, since each relies on the other's choice of
 * kind and byte order.
 */
#include "archive/row.hpp"

#include <optional>
#include <utility>

#include "record/decoder_keys.hpp"
#include "record/field_access.hpp"
#include "text/decimal.hpp"
#include "text/read_int.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

// A raw "42" becomes the plain number 42, while "042" stays raw, because 42 is written back as
// "42" and the texts differ.
IntegerColumn columnOf(const IntegerText& field) {
  if (field.kind == IntegerText::raw) {
    // The usual text, its number's own writing, is kept as the number:
    // smaller, and it reads back to the same field text.
    if (const auto number = parseInt(field.text);
        number && Decimal(*number).view() == field.text) {
      return {IntegerText::plain, *number, {}};
    }
  }
  return {field.kind, field.number, Bytes(field.text)};
}

IntegerField fieldOf(IntegerColumn&& column) {
  switch (column.kind) {
    case IntegerText::plain: return IntegerField(column.number);
    case IntegerText::raw: return IntegerField::pending(std::move(column.text));
    case IntegerText::message: break;
  }
  return IntegerField::unreadable(std::move(column.text));
}

}  // namespace

// `wideVersion` has to be compared too: the bytes 00 01 00 00 are either the one character U+0100
// or four ASCII control characters.
bool sameFields(const Row& a, const Row& b) noexcept {
  return a.stamp == b.stamp && a.wideVersion == b.wideVersion && a.version == b.version &&
         a.frequency == b.frequency && a.timeStamp == b.timeStamp &&
         a.seedValue == b.seedValue && a.previousOutputValue == b.previousOutputValue &&
         a.signatureValue == b.signatureValue && a.outputValue == b.outputValue &&
         a.statusCode == b.statusCode;
}

std::optional<Row> rowOf(const Record& record) {
  std::optional<Row> row(std::in_place);
  try {
    // Read before anything is copied, as a row cannot be kept without its stamp; exceptions other
    // than ReadError pass through to the caller.
    row->stamp = record.timeStamp();
  } catch (const ReadError&) {
    return std::nullopt;
  }
  const Text& version = record.version();
  row->wideVersion = false;
  // A single character above 0x7f makes the whole version wide.
  for (const char32_t c : version) row->wideVersion |= c > 0x7f;
  if (row->wideVersion) {
    row->version.reserve(4 * version.size());
    for (const char32_t c : version) {
      // U+00E9 is stored as the bytes E9 00 00 00.
      for (int shift = 0; shift < 32; shift += 8) {
        row->version += static_cast<char>((static_cast<std::uint32_t>(c) >> shift) & 0xff);
      }
    }
  } else {
    row->version.assign(version.begin(), version.end());
  }
  row->frequency = columnOf(FieldAccess::frequency(record));
  row->timeStamp = columnOf(FieldAccess::timeStamp(record));
  row->seedValue = record.seedValue();
  row->previousOutputValue = record.previousOutputValue();
  row->signatureValue = record.signatureValue();
  row->outputValue = record.outputValue();
  row->statusCode = columnOf(FieldAccess::statusCode(record));
  return row;
}

Record recordOf(Row&& row) {
  Text version;
  if (row.wideVersion) {
    version.resize(row.version.size() / 4);
    for (std::size_t i = 0; i < version.size(); ++i) {
      std::uint32_t c = 0;
      for (int k = 3; k >= 0; --k) {
        // Without the cast to unsigned char, a byte such as E9 could be sign-extended and
        // overwrite the higher bits already gathered.
        c = (c << 8) | static_cast<unsigned char>(row.version[4 * i + static_cast<std::size_t>(k)]);
      }
      version[i] = static_cast<char32_t>(c);
    }
  } else {
    version.assign(row.version.begin(), row.version.end());
  }
  // One field that is not plain sends all three through `fieldOf`, as this constructor takes only
  // numbers.
  if (row.frequency.kind == IntegerText::plain && row.timeStamp.kind == IntegerText::plain &&
      row.statusCode.kind == IntegerText::plain) {
    return Record(std::move(version), row.frequency.number, row.timeStamp.number,
                  std::move(row.seedValue), std::move(row.previousOutputValue),
                  std::move(row.signatureValue), std::move(row.outputValue),
                  row.statusCode.number);
  }
  return Record(DecoderKeys::make(), std::move(version), fieldOf(std::move(row.frequency)),
                fieldOf(std::move(row.timeStamp)), std::move(row.seedValue),
                std::move(row.previousOutputValue), std::move(row.signatureValue),
                std::move(row.outputValue), fieldOf(std::move(row.statusCode)));
}

}  // namespace Net::Beacon::detail
