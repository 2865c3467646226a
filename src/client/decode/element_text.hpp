// The text of an XML element, as the decoder reads it.
#ifndef BEACON_CLIENT_ELEMENT_TEXT_HPP
#define BEACON_CLIENT_ELEMENT_TEXT_HPP

#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "beacon/record.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

// A field element as the decoder found it: with pugixml, or, whole text
// only, by the reader of the service's shapes (which leaves `element` null).
struct FoundElement {
  pugi::xml_node element;
  // Whether `text` is the element's whole raw text (as when it has no child
  // nodes), so that the usual case makes no more calls into pugixml.
  bool whole = false;
  bool hasReference = false;  // whether the whole text holds an "&"
  std::string_view text;
};

// The element's whole text when it is one run of text without references,
// which is the usual case and needs no expansion; else nothing.
std::optional<std::string_view> unescapedText(const FoundElement& found);

// The element's own character data: its text and CDATA children joined in
// document order, white space kept, each document byte one character.
//
// The document is loaded without pugixml's escape expansion (which would end
// a text at a reference to 0 and garble references above U+10FFFF), so the
// references in text children are expanded here: the five predefined
// entities and "&#N;" / "&#xH;" up to U+10FFFF. Anything else beginning with
// "&" stays as written.
//
// `Text` receives full code points; `Bytes` receives each one's low 8 bits.
Text elementText(const FoundElement& found);
Bytes elementBytes(const FoundElement& found);

// The text as bytes when every character is below 256 (each byte then is the
// character), else nothing. Integer texts are short and almost always ASCII:
// as bytes they need no allocation of their own.
std::optional<Bytes> elementLatin1(const FoundElement& found);

}  // namespace Net::Beacon::detail

#endif  // BEACON_CLIENT_ELEMENT_TEXT_HPP
