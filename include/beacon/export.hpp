/// @file
/// beacon: what the shared library exports.
#ifndef BEACON_EXPORT_HPP
#define BEACON_EXPORT_HPP

#include "beacon/version.hpp"  // BEACON_ABI, the namespace the marked names are in

/// Marks the public functions, and the exception classes, whose type
/// information must be one across the library and its callers. Other classes
/// are not marked as a whole, only their functions: standard templates made
/// for a marked class would be exported with it.
#if defined(__GNUC__) || defined(__clang__)
#define BEACON_API __attribute__((visibility("default")))
#else
#define BEACON_API
#endif

#endif  // BEACON_EXPORT_HPP
