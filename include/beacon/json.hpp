/// @file
/// beacon: the JSON form of a record, for programs to read.
///
/// One JSON object on one line, the eight fields as keys in record order:
///
/// @code{.unparsed}
///   {"version":"1.0","frequency":60,"timeStamp":120,"seedValue":"AA",
///   "previousOutputValue":"BB","signatureValue":"CC","outputValue":"DD",
///   "statusCode":0}
/// @endcode
///
/// (shown here on two lines). Example: records as JSON lines.
///
/// @code{.cpp}
///   #include <beacon/json.hpp>
///   #include <iostream>
///
///   void print(const Net::Beacon::Record& record) {
///     try {
///       std::cout << Net::Beacon::toJson(record) << '\n';
///     } catch (const std::runtime_error& e) {  // ReadError, std::range_error
///       std::cerr << "no JSON form: " << e.what() << '\n';
///     }
///   }
/// @endcode
///
/// Thread safety: as for the rest of a record (see \<beacon/record.hpp\>).

#ifndef BEACON_JSON_HPP
#define BEACON_JSON_HPP

#include <stdexcept>  // std::range_error, thrown
#include <string>     // std::string

#include "beacon/export.hpp"
#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI {

/// The JSON form of `record`: one object, no white space, no line break, in
/// UTF-8, with the keys "version", "frequency", "timeStamp", "seedValue",
/// "previousOutputValue", "signatureValue", "outputValue", "statusCode" in
/// that order.
///
/// Integers are JSON numbers in decimal, exact over the whole 64-bit range.
/// `version` is a string of its code points; each byte field is a string of
/// one character per byte, the character whose code point is the byte's
/// value (so bytes from 128 up become two bytes of UTF-8). In strings <tt>\"</tt>
/// and <tt>\\</tt> are escaped with a backslash, the control characters below 32 as
/// \\b, \\t, \\n, \\f, \\r or else \\u00XX (lower-case hexadecimal, as in
/// \"\\u001b\"), and 127 as \\u007f; nothing else is escaped, not even "/".
///
/// Nothing is written unless the whole record can be, and the fields are
/// read in record order, so the first failing one decides what is thrown:
/// - `std::range_error` when `version` holds a code point that UTF-8 cannot
///   encode (a surrogate, U+D800 to U+DFFF, or one above U+10FFFF): JSON has
///   no faithful form for it, and a replacement would alter the record. The
///   message begins "version: " and names the code point ("U+D800"). The
///   decoder makes such a version only from a reference to a surrogate.
/// - `ReadError` when a decoded record's integer field does not read, as for
///   the text form.
[[nodiscard]] BEACON_API std::string toJson(const Record& record);

}  // namespace Net::Beacon

#endif  // BEACON_JSON_HPP
