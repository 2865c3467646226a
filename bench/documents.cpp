#include "documents.hpp"

#include <random>

#include "stand_in/documents.hpp"

namespace beacon_bench {

namespace {

using beacon_test::randomHex;

std::string document(const std::string& version, const std::string& seed,
                     const std::string& root = "<record>") {
  std::mt19937 random(42);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" +
         root + "\n"
         "    <version>" + version + "</version>\n"
         "    <frequency>60</frequency>\n"
         "    <timeStamp>1766246400</timeStamp>\n"
         "    <seedValue>" + seed + "</seedValue>\n"
         "    <previousOutputValue>" + randomHex(random, 128) +
         "</previousOutputValue>\n"
         "    <signatureValue>" + randomHex(random, 512) + "</signatureValue>\n"
         "    <outputValue>" + randomHex(random, 128) + "</outputValue>\n"
         "    <statusCode>0</statusCode>\n"
         "</record>\n";
}

std::string seed() {
  std::mt19937 random(7);
  return randomHex(random, 128);
}

}  // namespace

std::string realisticDocument() { return document("Version 1.0", seed()); }

std::string nonAsciiDocument() {
  return document("Versi\xc3\xb3n 1.0 \xe2\x80\x94 \xc3\xa9t\xc3\xa9", seed());
}

std::string referencesDocument() {
  std::string s = seed();
  s.replace(0, 8, "&#65;&#x42;&amp;&lt;");
  return document("Version&#x20;1.0 &#233;&#x1F600;", s);
}

std::string attributeDocument() {
  return document("Version 1.0", seed(), "<record xmlns=\"urn:beacon\">");
}

const std::vector<NamedDocument>& decodedDocuments() {
  static const std::vector<NamedDocument> documents = {
      {"ascii", realisticDocument()},
      {"non_ascii", nonAsciiDocument()},
      {"references", referencesDocument()},
      {"root_attribute", attributeDocument()}};
  return documents;
}

}  // namespace beacon_bench
