#include "record_document.hpp"

#include <cstdio>  // std::snprintf

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// The decoder takes each byte of a document as one character, and a
// reference as its code point: every character past ASCII, and every
// control character, is written as a reference, so that the document is
// ASCII and reads back the same under any reading.
void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    default: break;
  }
  if (c < 0x20 || c >= 0x7F) {
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
    out += reference;
    return;
  }
  out += static_cast<char>(c);
}

void element(std::string& out, const char* name, const Text& text) {
  out += "\n  <";
  out += name;
  out += '>';
  for (const char32_t c : text) appendEscaped(out, c);
  out += "</";
  out += name;
  out += '>';
}

void element(std::string& out, const char* name, const Bytes& bytes) {
  Text text;
  text.reserve(bytes.size());
  for (const char b : bytes) text += static_cast<char32_t>(static_cast<unsigned char>(b));
  element(out, name, text);
}

void element(std::string& out, const char* name, std::int64_t value) {
  const std::string digits = std::to_string(value);
  element(out, name, Text(digits.begin(), digits.end()));
}

}  // namespace

std::string recordDocument(const Record& record) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<record xmlns=\"http://beacon.example.org/record/0.1/\">";
  element(out, "version", record.version());
  element(out, "frequency", record.frequency());
  element(out, "timeStamp", record.timeStamp());
  element(out, "seedValue", record.seedValue());
  element(out, "previousOutputValue", record.previousOutputValue());
  element(out, "signatureValue", record.signatureValue());
  element(out, "outputValue", record.outputValue());
  element(out, "statusCode", record.statusCode());
  out += "\n</record>\n";
  return out;
}

}  // namespace beacon_record
