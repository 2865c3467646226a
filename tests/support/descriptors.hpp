// How many file descriptors and threads this process has, for leak checks.
#ifndef BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP
#define BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

namespace beacon_test {

// The entries of a folder of /proc, "." and ".." aside.
inline std::size_t entriesOf(const std::string& folder) {
  std::size_t count = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    throw std::system_error(errno, std::generic_category(), "opendir " + folder);
  }
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

inline std::size_t openDescriptors() {
  return entriesOf("/proc/self/fd") - 1;  // the one opendir itself holds
}

inline std::size_t threadsOfThisProcess() { return entriesOf("/proc/self/task"); }

}  // namespace beacon_test

#endif  // BEACON_TESTS_SUPPORT_DESCRIPTORS_HPP
