/// @file
/// beacon: the version of this library's headers.
///
/// CMake reads the version from here, so that the package, the shared
/// library's name and these macros never disagree.
#ifndef BEACON_VERSION_HPP
#define BEACON_VERSION_HPP

/// The major number of the version.
#define BEACON_VERSION_MAJOR 0
/// The minor number; below 1.0 a new one may change the API and the ABI.
#define BEACON_VERSION_MINOR 6
/// The patch number; a new one changes neither.
#define BEACON_VERSION_PATCH 0
/// The three numbers as text, "MAJOR.MINOR.PATCH".
#define BEACON_VERSION_STRING "0.6.0"

/// @def BEACON_ABI
/// The inline namespace within Net::Beacon that every name of the library is
/// declared in: v0_6 for 0.6.x, one for each minor version below 1.0 (which
/// may change the ABI), then one for each major version. Code built against
/// two versions that differ there fails to link instead of misbehaving.
/// Declare nothing of the library yourself (no forward declarations): name
/// it through its headers.
#define BEACON_ABI_JOIN(major, minor) v##major##_##minor
#define BEACON_ABI_NAME(major, minor) BEACON_ABI_JOIN(major, minor)
#if BEACON_VERSION_MAJOR == 0
#define BEACON_ABI BEACON_ABI_NAME(BEACON_VERSION_MAJOR, BEACON_VERSION_MINOR)
#else
#define BEACON_ABI BEACON_ABI_NAME(BEACON_VERSION_MAJOR, x)
#endif

#endif  // BEACON_VERSION_HPP
