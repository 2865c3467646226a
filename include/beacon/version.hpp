// beacon: the version of this library's headers.
//
// CMake reads the version from here, so that the package, the shared
// library's name and these macros never disagree.
#ifndef BEACON_VERSION_HPP
#define BEACON_VERSION_HPP

#define BEACON_VERSION_MAJOR 0
#define BEACON_VERSION_MINOR 5
#define BEACON_VERSION_PATCH 0
#define BEACON_VERSION_STRING "0.5.0"

#endif  // BEACON_VERSION_HPP
