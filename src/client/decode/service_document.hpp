// Record documents of the shapes the service sends, read without an XML
// reader.
#ifndef BEACON_CLIENT_SERVICE_DOCUMENT_HPP
#define BEACON_CLIENT_SERVICE_DOCUMENT_HPP

#include <string_view>

#include "client/decode/element_text.hpp"
#include "client/decode/fields.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Finds the field elements of `document` when it has this shape: an
// optional XML declaration ("<?xml" and white space at the very start, up
// to the first "?>"), then a root element whose attributes (if any) are
// each a name, "=" with optional white space around it, and a value quoted
// with `"` or `'` holding no "<"; the root's children are the eight field
// elements, each once, in any order, without attributes, each holding text
// and no markup; nothing but XML white space between and around the
// elements; no NUL anywhere and no CR in a text. Each found element then
// has its whole text and no pugixml node. False for any other document,
// which the XML reader then reads.
//
// Where this finds the fields, reading the document as XML gives the same
// elements with the same texts: the tests and the fuzzer check that.
bool readServiceDocument(std::string_view document,
                         ByField<FoundElement>& found);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_SERVICE_DOCUMENT_HPP
