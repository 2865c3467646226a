/// @file
/// beacon: the decoder of record documents.
///
/// `getRecord` makes a `Record` of a record document, as the service serves
/// one, or of any XML document that holds the eight fields; it needs no
/// network. The queries and the `Client` decode what they fetch with it.
///
/// Example:
///
/// @code{.cpp}
///   #include <beacon/decode.hpp>
///   #include <iostream>
///
///   const std::optional<Net::Beacon::Record> record =
///       Net::Beacon::getRecord(documentBytes);
///   if (record) {
///     std::cout << *record << '\n';  // Record {version = "...", ...}
///     try {
///       std::cout << record->timeStamp() << '\n';
///     } catch (const Net::Beacon::ReadError& e) {
///       // e.field() is "timeStamp"; e.what() begins "timeStamp: no reading: ".
///       std::cerr << "unreadable " << e.field() << '\n';
///     }
///   }
/// @endcode
///
/// Thread safety: `getRecord` may be called from any number of threads at
/// once.

#ifndef BEACON_DECODE_HPP
#define BEACON_DECODE_HPP

#include <optional>     // std::optional
#include <string_view>  // std::string_view

#include "beacon/export.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

/// Decodes a record document.
///
/// Present when the document's root element, whatever its name, has among its
/// direct children the eight elements "version", "frequency", "timeStamp",
/// "seedValue", "previousOutputValue", "signatureValue", "outputValue" and
/// "statusCode"; the first of each name counts. Absent otherwise, including
/// for empty input or input without an element.
///
/// The bytes are read one character per byte, whatever encoding the document
/// declares. An element's text is its own character data (text and CDATA
/// sections, in document order, white space kept). The predefined entities
/// and character references are expanded; a reference above 255 gives its low
/// 8 bits in a byte field and its full code point in `version`. Other entity
/// references, and references that are malformed or above U+10FFFF, stay as
/// written. No DTD is read and nothing outside the document is fetched.
///
/// Integers may be surrounded by XML white space (blank, tab, CR, LF) and are
/// decimal digits with an optional leading "-", nothing else; a numeral
/// outside the 64-bit range does not read. They are converted at first use
/// (see `Record`), so an unreadable integer never makes the result absent.
///
/// Never throws for any input, except `std::bad_alloc` when memory runs out.
/// The result holds no reference to `document`.
[[nodiscard]] BEACON_API std::optional<Record> getRecord(std::string_view document);

}  // namespace Net::Beacon

#endif  // BEACON_DECODE_HPP
