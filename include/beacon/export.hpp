// beacon: what the shared library exports.
#ifndef BEACON_EXPORT_HPP
#define BEACON_EXPORT_HPP

// The public names and nothing of the library's insides.
#if defined(__GNUC__) || defined(__clang__)
#define BEACON_API __attribute__((visibility("default")))
#else
#define BEACON_API
#endif

#endif  // BEACON_EXPORT_HPP
