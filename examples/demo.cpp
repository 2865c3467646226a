// Decodes a record document and prints its fields.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "beacon/beacon.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: beacon-demo FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(in)), {});
  const auto record = Net::Beacon::getRecord(document);
  if (!record) {
    std::cerr << "not a record document\n";
    return 1;
  }
  std::cout << record->timeStamp() << '\n';
}
