#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "client/decode.hpp"
#include "client/element_text.hpp"
#include "client/read_int.hpp"
#include "record/record_access.hpp"

namespace Net::Beacon {

namespace {

// Escapes are expanded by elementText, not by pugixml (see there).
//
// A document is read twice at most. The quick reading embeds each element's
// text in the element (no text nodes to make) and drops text that is only
// white space, but keeps comments and processing instructions as nodes, so
// that everything which can separate two texts inside an element shows. In a
// well-formed document a field element with no child nodes and a non-empty
// text then holds its whole text. Where a field has children or no text, or
// the document is not well formed, the exact reading keeps every text node,
// white space only included.
constexpr unsigned kBaseOptions = pugi::parse_default & ~pugi::parse_escapes;
constexpr unsigned kQuickOptions = kBaseOptions | pugi::parse_embed_pcdata |
                                   pugi::parse_comments | pugi::parse_pi;
constexpr unsigned kExactOptions = kBaseOptions | pugi::parse_ws_pcdata;

// The field elements, in the order they are looked up.
enum Field { version, frequency, timeStamp, seedValue, previousOutputValue,
             signatureValue, outputValue, statusCode, fieldCount };

constexpr std::string_view kFieldNames[fieldCount] = {
    "version",        "frequency",   "timeStamp",  "seedValue",
    "previousOutputValue", "signatureValue", "outputValue", "statusCode"};

// Whether `name` is exactly `expected`.
bool sameName(const char* name, std::string_view expected) {
  // strncmp stops at the end of a shorter name, before the last index.
  return std::strncmp(name, expected.data(), expected.size()) == 0 &&
         name[expected.size()] == '\0';
}

// Which field an element name is, or fieldCount for none. Names match
// exactly: no namespace or prefix is stripped, and letter case counts. The
// first letters (the second for "s") pick the one candidate to compare.
int fieldOf(const char* name) {
  int f = fieldCount;
  switch (name[0]) {
    case 'v': f = version; break;
    case 'f': f = frequency; break;
    case 't': f = timeStamp; break;
    case 'p': f = previousOutputValue; break;
    case 'o': f = outputValue; break;
    case 's':
      switch (name[1]) {
        case 'e': f = seedValue; break;
        case 'i': f = signatureValue; break;
        case 't': f = statusCode; break;
      }
      break;
  }
  return f < fieldCount && sameName(name, kFieldNames[f]) ? f : fieldCount;
}

using Found = detail::FoundElement[fieldCount];

// The first direct child element of each field name, in one pass over the
// root's children; the same elements as eight separate first-match lookups.
// Every call into pugixml is a call into a shared library, so each node
// costs three at most: type() also tells the end of the list.
bool findFields(pugi::xml_node root, Found& found) {
  constexpr unsigned kAll = (1u << fieldCount) - 1;
  unsigned seen = 0;
  for (pugi::xml_node child = root.first_child(); seen != kAll;
       child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_null) break;
    if (type != pugi::node_element) continue;
    const int f = fieldOf(child.name());
    if (f == fieldCount || (seen & (1u << f)) != 0) continue;
    seen |= 1u << f;
    found[f].element = child;
  }
  return seen == kAll;
}

// Notes the value of each element without child nodes, which is then its
// whole text. Returns whether that holds each field's whole text in the
// quick reading (see above).
bool noteWholeTexts(Found& found) {
  bool all = true;
  for (detail::FoundElement& f : found) {
    const bool childless =
        f.element.first_child().type() == pugi::node_null;
    f.whole = childless ? f.element.value() : nullptr;
    all = all && childless && *f.whole != '\0';
  }
  return all;
}

detail::IntegerField integerField(const detail::FoundElement& found) {
  if (auto latin1 = detail::elementLatin1(found)) {
    return detail::IntegerField::pending(std::move(*latin1));
  }
  // A character above 255 is no digit: this text can never read.
  return detail::IntegerField::unreadable(
      detail::noReadingError(detail::elementText(found)).what());
}

}  // namespace

namespace detail {

std::optional<Record> decode(std::string_view document, Reading reading) {
  // pugixml reads in place; a document of the usual size is copied to the
  // stack for that rather than to the heap. Declared before `xml`, which
  // points into it.
  char local[4096];
  // Loaded as UTF-8, pugixml passes every byte through unchanged, so each
  // byte is one character whatever encoding the document names.
  const auto load = [document, &local](pugi::xml_document& xml,
                                       unsigned options) {
    if (document.size() >= sizeof local) {
      return xml.load_buffer(document.data(), document.size(), options,
                             pugi::encoding_utf8);
    }
    // load_buffer parses its copy with a NUL appended; so does this one,
    // or a text that runs to the end would lose its last byte.
    std::memcpy(local, document.data(), document.size());
    local[document.size()] = '\0';
    return xml.load_buffer_inplace(local, document.size() + 1, options,
                                   pugi::encoding_utf8);
  };
  pugi::xml_document xml;
  Found found;
  bool whole = false;
  if (reading == Reading::quickFirst && load(xml, kQuickOptions)) {
    // Well formed: both readings find the same elements.
    const pugi::xml_node root = xml.document_element();
    if (!root || !findFields(root, found)) return std::nullopt;
    whole = noteWholeTexts(found);
  }
  if (!whole) {
    std::fill(std::begin(found), std::end(found), detail::FoundElement());
    load(xml, kExactOptions);
    const pugi::xml_node root = xml.document_element();
    if (!root || !findFields(root, found)) return std::nullopt;
    noteWholeTexts(found);
  }

  return RecordAccess::decoded(
      elementText(found[version]), integerField(found[frequency]),
      integerField(found[timeStamp]), elementBytes(found[seedValue]),
      elementBytes(found[previousOutputValue]),
      elementBytes(found[signatureValue]), elementBytes(found[outputValue]),
      integerField(found[statusCode]));
}

}  // namespace detail

std::optional<Record> getRecord(std::string_view document) {
  return detail::decode(document, detail::Reading::quickFirst);
}

}  // namespace Net::Beacon
