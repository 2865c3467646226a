// beacon-record: a record written back as a record document of the
// service's shape, for export --xml.
#ifndef BEACON_RECORD_RECORD_DOCUMENT_HPP
#define BEACON_RECORD_RECORD_DOCUMENT_HPP

#include <string>

#include "beacon/record.hpp"

namespace beacon_record {

// The XML declaration and a <record> of the eight fields in record order,
// as the service sends it: "&", "<" and ">" as entities, and control
// characters and those past ASCII (each byte of a byte field is the
// character of its code point, as the decoder reads them) as character
// references, so that decoding the document gives the record back. Throws ReadError
// for an integer field that does not read, whose text is not kept.
std::string recordDocument(const Net::Beacon::Record& record);

}  // namespace beacon_record

#endif  // BEACON_RECORD_RECORD_DOCUMENT_HPP
