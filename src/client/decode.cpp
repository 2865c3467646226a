#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "client/decode.hpp"
#include "client/element_text.hpp"
#include "client/fields.hpp"
#include "client/plain_document.hpp"
#include "text/read_int.hpp"
#include "record/record_access.hpp"

namespace Net::Beacon {

namespace {

using namespace detail;

// A document of the plain shape the service sends is read by
// readPlainDocument; any other goes to pugixml, read twice at most.
// Escapes are expanded by elementText, not by pugixml (see there).
//
// The quick reading embeds each element's text in the element (no text
// nodes to make) and drops text that is only white space, but keeps
// comments and processing instructions as nodes and fails on a declaration
// inside an element, so that everything which can separate two texts inside
// an element shows. In a well-formed document a field element with no child
// nodes and a non-empty text then holds its whole text. Where a field has
// children or no text, or the document is not well formed, the exact reading
// keeps every text node, white space only included.
constexpr unsigned kBaseOptions = pugi::parse_default & ~pugi::parse_escapes;
constexpr unsigned kQuickOptions = kBaseOptions | pugi::parse_embed_pcdata |
                                   pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration;
constexpr unsigned kExactOptions = kBaseOptions | pugi::parse_ws_pcdata;

// Whether `name` is exactly `expected`.
bool sameName(const char* name, std::string_view expected) {
  // strncmp stops at the end of a shorter name, before the last index.
  return std::strncmp(name, expected.data(), expected.size()) == 0 &&
         name[expected.size()] == '\0';
}

// Which field an element name is, or fieldCount for none. Names match
// exactly: no namespace or prefix is stripped, and letter case counts.
int fieldOf(const char* name) {
  const int f = candidateField(name[0], name[0] != '\0' ? name[1] : '\0');
  return f < fieldCount && sameName(name, kFieldNames[f]) ? f : fieldCount;
}

using Found = FoundElement[fieldCount];

// The first direct child element of each field name, in one pass over the
// root's children; the same elements as eight separate first-match lookups.
// Every call into pugixml is a call into a shared library, so each node
// costs three at most: type() also tells the end of the list.
bool findFields(pugi::xml_node root, Found& found) {
  unsigned seen = 0;
  for (pugi::xml_node child = root.first_child(); seen != kAllFields;
       child = child.next_sibling()) {
    const pugi::xml_node_type type = child.type();
    if (type == pugi::node_null) break;
    if (type != pugi::node_element) continue;
    const int f = fieldOf(child.name());
    if (f == fieldCount || (seen & (1u << f)) != 0) continue;
    seen |= 1u << f;
    found[f].element = child;
  }
  return seen == kAllFields;
}

// Notes the value of each element without child nodes, which is then its
// whole text. Returns whether that holds each field's whole text in the
// quick reading (see above).
bool noteWholeTexts(Found& found) {
  bool all = true;
  for (FoundElement& f : found) {
    f.whole = f.element.first_child().type() == pugi::node_null;
    if (f.whole) {
      const char* const value = f.element.value();
      const char* const amp = ::strchrnul(value, '&');  // or the end
      f.hasReference = *amp != '\0';
      f.text = f.hasReference ? std::string_view(value)
                              : std::string_view(value, amp - value);
    }
    all = all && f.whole && !f.text.empty();
  }
  return all;
}

// The elements of the document by pugixml, or false for no record.
// `local` holds a small document for pugixml to read in place.
template <std::size_t N>
bool readXml(std::string_view document, Reading reading,
             pugi::xml_document& xml, char (&local)[N], Found& found) {
  // Loaded as UTF-8, pugixml passes every byte through unchanged, so each
  // byte is one character whatever encoding the document names.
  const auto load = [&](unsigned options) {
    if (document.size() >= N) {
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
  if (reading == Reading::quickFirst && load(kQuickOptions)) {
    // Well formed: both readings find the same elements.
    const pugi::xml_node root = xml.document_element();
    if (!root || !findFields(root, found)) return false;
    if (noteWholeTexts(found)) return true;
  }
  std::fill(std::begin(found), std::end(found), FoundElement());
  load(kExactOptions);
  const pugi::xml_node root = xml.document_element();
  if (!root || !findFields(root, found)) return false;
  noteWholeTexts(found);
  return true;
}

IntegerField integerField(const FoundElement& found) {
  if (const auto plain = plainText(found)) return IntegerField::pending(*plain);
  if (auto latin1 = elementLatin1(found)) {
    return IntegerField::pending(std::move(*latin1));
  }
  // A character above 255 is no digit: this text can never read.
  return IntegerField::unreadable(noReadingMessage(elementText(found)));
}

// The record of the found elements, made in place.
std::optional<Record> record(const Found& found) {
  return std::optional<Record>(
      std::in_place, RecordAccess::key(), elementText(found[version]),
      integerField(found[frequency]), integerField(found[timeStamp]),
      elementBytes(found[seedValue]), elementBytes(found[previousOutputValue]),
      elementBytes(found[signatureValue]), elementBytes(found[outputValue]),
      integerField(found[statusCode]));
}

}  // namespace

namespace detail {

std::optional<Record> decode(std::string_view document, Reading reading) {
  Found found;
  if (reading == Reading::quickFirst) {
    if (const auto plain = readPlainDocument(document)) {
      for (int f = 0; f < fieldCount; ++f) {
        found[f].whole = true;
        found[f].hasReference = (*plain)[f].hasReference;
        found[f].text = (*plain)[f].raw;
      }
      return record(found);
    }
  }
  // Declared before `xml`, which points into it.
  char local[4096];
  pugi::xml_document xml;
  if (!readXml(document, reading, xml, local, found)) return std::nullopt;
  return record(found);
}

}  // namespace detail

std::optional<Record> getRecord(std::string_view document) {
  return detail::decode(document, detail::Reading::quickFirst);
}

}  // namespace Net::Beacon
