#include "client/decode/decode.hpp"

#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <pugixml.hpp>

#include "beacon/decode.hpp"
#include "client/decode/element_text.hpp"
#include "client/decode/fields.hpp"
#include "client/decode/service_document.hpp"
#include "record/decoder_keys.hpp"
#include "text/read_int.hpp"

namespace Net::Beacon::inline BEACON_ABI {

namespace {

using namespace detail;

using Found = ByField<FoundElement>;

// A document of a shape the service sends is read by readServiceDocument;
// any other goes to pugixml, which keeps every text node, white space only
// included. References are expanded by elementText, not by pugixml (see
// there).
constexpr unsigned kXmlOptions =
    (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata;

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
    const auto field = fieldNamed(child.name());
    if (!field || (seen & bitOf(*field)) != 0) continue;
    seen |= bitOf(*field);
    found[*field].element = child;
  }
  return seen == kAllFields;
}

// An element without child nodes has no text: noted as a whole empty text,
// which needs no more calls into pugixml.
void noteEmptyElements(Found& found) {
  for (FoundElement& f : found) {
    f.whole = f.element.first_child().type() == pugi::node_null;
  }
}

// The field elements by pugixml, or false for no record. `local` holds a
// small document for pugixml to read in place.
template <std::size_t N>
bool readXml(std::string_view document, pugi::xml_document& xml,
             char (&local)[N], Found& found) {
  // Loaded as UTF-8, pugixml passes every byte through unchanged, so each
  // byte is one character whatever encoding the document names.
  pugi::xml_parse_result result;
  if (document.size() >= N) {
    result = xml.load_buffer(document.data(), document.size(), kXmlOptions,
                             pugi::encoding_utf8);
  } else {
    // load_buffer parses its copy with a NUL appended; so does this one,
    // or a text that runs to the end would lose its last byte.
    std::memcpy(local, document.data(), document.size());
    local[document.size()] = '\0';
    result = xml.load_buffer_inplace(local, document.size() + 1, kXmlOptions,
                                     pugi::encoding_utf8);
  }
  // A malformed document still yields what was read before the fault; a
  // reading cut short by memory yields nothing to trust.
  if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
  const pugi::xml_node root = xml.document_element();
  if (!root || !findFields(root, found)) return false;
  noteEmptyElements(found);
  return true;
}

IntegerField integerField(const FoundElement& found) {
  if (const auto text = unescapedText(found)) return IntegerField::pending(*text);
  if (auto latin1 = elementLatin1(found)) {
    return IntegerField::pending(std::move(*latin1));
  }
  // A character above 255 is no digit: this text can never read.
  return IntegerField::unreadable(noReadingMessage(elementText(found)));
}

// The record of the found elements, made in place.
std::optional<Record> record(const Found& found) {
  return std::optional<Record>(
      std::in_place, DecoderKeys::make(), elementText(found[Field::version]),
      integerField(found[Field::frequency]),
      integerField(found[Field::timeStamp]),
      elementBytes(found[Field::seedValue]),
      elementBytes(found[Field::previousOutputValue]),
      elementBytes(found[Field::signatureValue]),
      elementBytes(found[Field::outputValue]),
      integerField(found[Field::statusCode]));
}

}  // namespace

namespace detail {

std::optional<Record> decode(std::string_view document, Reading reading) {
  Found found;
  if (reading == Reading::serviceShapeFirst &&
      readServiceDocument(document, found)) {
    return record(found);
  }
  found = Found();
  // Declared before `xml`, which points into it.
  char local[4096];
  pugi::xml_document xml;
  if (!readXml(document, xml, local, found)) return std::nullopt;
  return record(found);
}

}  // namespace detail

std::optional<Record> getRecord(std::string_view document) {
  return detail::decode(document, detail::Reading::serviceShapeFirst);
}

}  // namespace Net::Beacon
