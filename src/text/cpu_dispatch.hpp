// Functions built for AVX2 (and some for AVX-512) and for any x86-64; the
// loader picks one for the machine (GNU indirect functions). Elsewhere they
// are built once.
#ifndef BEACON_TEXT_CPU_DISPATCH_HPP
#define BEACON_TEXT_CPU_DISPATCH_HPP

// ThreadSanitizer instruments the loader's choosing function, which then
// runs before the sanitizer is ready and crashes the program at start.
#if defined(__SANITIZE_THREAD__)
#define BEACON_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BEACON_NO_CLONES
#endif
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && \
    !defined(BEACON_NO_CLONES)
// (GCC exports a cloned function whatever its visibility, and Clang takes
// no visibility beside the clones: the shared library's export list keeps
// them inside.)
#define BEACON_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
// Also for AVX-512 (x86-64-v4), for loops bound by their stores, which it
// halves with 64-byte steps.
#define BEACON_AVX512_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define BEACON_AVX2_CLONES
#define BEACON_AVX512_CLONES
#endif

#endif  // BEACON_TEXT_CPU_DISPATCH_HPP
