// A program outside the project, built against beacon the way users do.
#include <beacon/beacon.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main() {
  using namespace Net::Beacon;
  const auto record = getRecord(
      "<r><version>1.0</version><frequency>60</frequency>"
      "<timeStamp>120</timeStamp><seedValue>AA</seedValue>"
      "<previousOutputValue>BB</previousOutputValue>"
      "<signatureValue>CC</signatureValue><outputValue>DD</outputValue>"
      "<statusCode>0</statusCode></r>");
  const Record expected(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  std::ostringstream text;
  if (record) text << *record;
  if (!record || !(*record == expected) ||
      show(expected).size() != text.str().size()) {
    std::cerr << "consumer: unexpected result\n";
    return 1;
  }
  // A decoded record copied (its pending integers convert in the library),
  // and an unreadable one caught by type across the library's boundary.
  const Record copy = *record;
  const auto bad = getRecord(
      "<r><version>1.0</version><frequency>sixty</frequency>"
      "<timeStamp>120</timeStamp><seedValue>AA</seedValue>"
      "<previousOutputValue>BB</previousOutputValue>"
      "<signatureValue>CC</signatureValue><outputValue>DD</outputValue>"
      "<statusCode>0</statusCode></r>");
  bool caught = false;
  try {
    (void)bad->frequency();
  } catch (const ReadError& e) {
    caught = e.field() == "frequency";
  }
  const Record records[] = {copy, expected};
  if (copy.timeStamp() != 120 || copy.frequency() != 60 || !caught ||
      showsPrec(11, copy, U"!") != U"(" + show(expected) + U")!" ||
      showList(records, U"") != U"[" + show(copy) + U"," + show(expected) + U"]" ||
      checkLink(copy, expected) != Flaw::outOfOrder) {
    std::cerr << "consumer: a record does not behave\n";
    return 1;
  }
  // The service's own record and key, checked through the installed library.
  const std::string data = BEACON_DATA_DIR;
  const PublicKey key = PublicKey::fromPem(contents(data + "/service-key.pem"));
  const auto real = getRecord(contents(data + "/service-record.xml"));
  if (!real || checkRecord(*real, key) != Flaw::none ||
      checkRecord(expected, key) != Flaw::malformedValue ||
      checkChain(std::span(&*real, 1), key).has_value() ||
      describe(Flaw::none) != "no flaw" || !(key == PublicKey(key))) {
    std::cerr << "consumer: the service's record does not check out\n";
    return 1;
  }
  // A chain checked in parts: the record again does not follow itself.
  ChainChecker checker(key, 2);
  const auto once = checker.add(std::span(&*real, 1));
  const auto twice = checker.add(std::span(&*real, 1));
  bool raised = false;
  try {
    throw CheckError(Flaw::notAsked, 120, "not asked");
  } catch (const CheckError& e) {
    raised = e.flaw() == Flaw::notAsked && e.timeStamp() == 120 &&
             describe(e.flaw()) == "the record is not the one asked for";
  }
  if (once || !twice || *twice != ChainFlaw{1, Flaw::outOfOrder} ||
      checker.count() != 2 || !raised) {
    std::cerr << "consumer: a chain in parts does not check out\n";
    return 1;
  }
  // A Client connects to nothing until asked; nothing listens on port 1.
  const Client client("HTTP://127.0.0.1:1", ClientOptions{"", 2});
  const std::int64_t stamps[] = {1, 2};
  try {
    (void)client.getChain(0, 10);
    std::cerr << "consumer: reached a closed port\n";
    return 1;
  } catch (const FetchError&) {
  }
  try {
    (void)client.getRecords(stamps);
    std::cerr << "consumer: reached a closed port\n";
    return 1;
  } catch (const BatchError& e) {
    // Caught by its own type across the library's boundary.
    if (e.description().empty() || kindName(e.kind()) != "connect" ||
        e.records().size() != 2 || e.failed().size() != 2) {
      std::cerr << "consumer: a failed batch does not say what failed\n";
      return 1;
    }
  }
  std::cout << BEACON_VERSION_STRING << '\n' << text.str() << '\n'
            << checkRecord(*real, key) << '\n' << client.base() << '\n';
}
