// A program outside the project, built against beacon the way users do.
#include <beacon/beacon.hpp>

#include <iostream>
#include <sstream>

int main() {
  const auto record = Net::Beacon::getRecord(
      "<r><version>1.0</version><frequency>60</frequency>"
      "<timeStamp>120</timeStamp><seedValue>AA</seedValue>"
      "<previousOutputValue>BB</previousOutputValue>"
      "<signatureValue>CC</signatureValue><outputValue>DD</outputValue>"
      "<statusCode>0</statusCode></r>");
  const Net::Beacon::Record expected(U"1.0", 60, 120, "AA", "BB", "CC", "DD", 0);
  std::ostringstream text;
  if (record) text << *record;
  if (!record || !(*record == expected) ||
      Net::Beacon::show(expected).size() != text.str().size()) {
    std::cerr << "consumer: unexpected result\n";
    return 1;
  }
  std::cout << text.str() << '\n';
}
