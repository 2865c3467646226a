// Record documents of the plain shape the service sends, read without an
// XML reader.
#ifndef BEACON_CLIENT_PLAIN_DOCUMENT_HPP
#define BEACON_CLIENT_PLAIN_DOCUMENT_HPP

#include <array>
#include <optional>
#include <string_view>

#include "client/fields.hpp"

namespace Net::Beacon::detail {

// The raw text of one field element: its bytes between the tags, with any
// references still unexpanded.
struct PlainText {
  std::string_view raw;
  bool hasReference = false;  // whether `raw` holds an "&"
};

using PlainTexts = std::array<PlainText, fieldCount>;

// The field texts of `document` when it has exactly this shape: an optional
// XML declaration ("<?xml" and white space at the very start, up to "?>"),
// then a root element without attributes whose children are the eight
// field elements, each once, in any order, each holding text and no markup;
// nothing but XML white space between and around the elements; no NUL
// anywhere and no CR in a text. Nothing for any other document, which the
// XML reader then reads.
//
// Where this gives texts, reading the document as XML gives the same
// elements with the same texts: the fuzzer checks that.
std::optional<PlainTexts> readPlainDocument(std::string_view document);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_PLAIN_DOCUMENT_HPP
