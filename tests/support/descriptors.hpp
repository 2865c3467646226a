// How many file descriptors this process has open, for leak checks.
#ifndef BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP
#define BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace beacon_test {

inline std::size_t openDescriptors() {
  std::size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "opendir /proc/self/fd");
  }
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the one opendir itself holds
}

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP
