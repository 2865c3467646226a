#include <memory>
#include <pugixml.hpp>

#include "beacon/beacon.hpp"
#include "client/element_text.hpp"
#include "record/pending_integers.hpp"
#include "record/record_access.hpp"

namespace Net::Beacon {

namespace {

// Escapes are expanded by elementText, not by pugixml (see there); white
// space-only text is kept, since it is part of an element's text.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata;

// The field elements, in the order they are looked up.
enum Field { version, frequency, timeStamp, seedValue, previousOutputValue,
             signatureValue, outputValue, statusCode, fieldCount };

constexpr const char* kFieldNames[fieldCount] = {
    "version",        "frequency",   "timeStamp",  "seedValue",
    "previousOutputValue", "signatureValue", "outputValue", "statusCode"};

}  // namespace

std::optional<Record> getRecord(std::string_view document) {
  pugi::xml_document xml;
  // Loaded as UTF-8, pugixml passes every byte through unchanged, so each
  // byte is one character whatever encoding the document names.
  xml.load_buffer(document.data(), document.size(), kParseOptions,
                  pugi::encoding_utf8);
  const pugi::xml_node root = xml.document_element();
  if (!root) return std::nullopt;

  pugi::xml_node elements[fieldCount];
  for (int f = 0; f < fieldCount; ++f) {
    elements[f] = root.child(kFieldNames[f]);  // the first direct child
    if (!elements[f]) return std::nullopt;
  }

  auto pending = std::make_shared<detail::PendingIntegers>(
      detail::elementText(elements[frequency]),
      detail::elementText(elements[timeStamp]),
      detail::elementText(elements[statusCode]));
  return detail::RecordAccess::decoded(
      detail::elementText(elements[version]),
      detail::elementBytes(elements[seedValue]),
      detail::elementBytes(elements[previousOutputValue]),
      detail::elementBytes(elements[signatureValue]),
      detail::elementBytes(elements[outputValue]), std::move(pending));
}

}  // namespace Net::Beacon
