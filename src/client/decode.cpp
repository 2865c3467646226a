#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "client/decode.hpp"
#include "client/element_text.hpp"
#include "record/pending_integers.hpp"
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

// Which field an element name is, or fieldCount for none. Names match
// exactly: no namespace or prefix is stripped, and letter case counts.
int fieldOf(std::string_view name) {
  for (int f = 0; f < fieldCount; ++f) {
    if (name == kFieldNames[f]) return f;
  }
  return fieldCount;
}

// The first direct child element of each field name, in one pass over the
// root's children; the same elements as eight separate first-match lookups.
bool findFields(pugi::xml_node root, pugi::xml_node (&elements)[fieldCount]) {
  int found = 0;
  for (pugi::xml_node child = root.first_child(); child && found < fieldCount;
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const int f = fieldOf(child.name());
    if (f < fieldCount && !elements[f]) {
      elements[f] = child;
      ++found;
    }
  }
  return found == fieldCount;
}

// Whether the quick reading holds each field's whole text (see above).
bool wholeTexts(const pugi::xml_node (&elements)[fieldCount]) {
  for (const pugi::xml_node& e : elements) {
    if (e.first_child() || *e.value() == '\0') return false;
  }
  return true;
}

}  // namespace

namespace detail {

std::optional<Record> decode(std::string_view document, Reading reading) {
  // Loaded as UTF-8, pugixml passes every byte through unchanged, so each
  // byte is one character whatever encoding the document names.
  const auto load = [document](pugi::xml_document& xml, unsigned options) {
    return xml.load_buffer(document.data(), document.size(), options,
                           pugi::encoding_utf8);
  };
  pugi::xml_document xml;
  pugi::xml_node elements[fieldCount];
  if (reading == Reading::quickFirst && load(xml, kQuickOptions)) {
    // Well formed: both readings find the same elements.
    const pugi::xml_node root = xml.document_element();
    if (!root || !findFields(root, elements)) return std::nullopt;
  }
  if (!wholeTexts(elements)) {
    load(xml, kExactOptions);
    const pugi::xml_node root = xml.document_element();
    std::fill(std::begin(elements), std::end(elements), pugi::xml_node());
    if (!root || !findFields(root, elements)) return std::nullopt;
  }

  auto pending = std::make_shared<detail::PendingIntegers>(
      detail::elementLatin1OrText(elements[frequency]),
      detail::elementLatin1OrText(elements[timeStamp]),
      detail::elementLatin1OrText(elements[statusCode]));
  return detail::RecordAccess::decoded(
      detail::elementText(elements[version]),
      detail::elementBytes(elements[seedValue]),
      detail::elementBytes(elements[previousOutputValue]),
      detail::elementBytes(elements[signatureValue]),
      detail::elementBytes(elements[outputValue]), std::move(pending));
}

}  // namespace detail

std::optional<Record> getRecord(std::string_view document) {
  return detail::decode(document, detail::Reading::quickFirst);
}

}  // namespace Net::Beacon
