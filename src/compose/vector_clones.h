// The compositor's hot loops are compiled twice by GCC on x86-64 ELF systems,
// for processors with AVX2 and for every other, and the loader picks one
// (Clang 14 would export the dispatchers from the library). The
// results are the same bytes either way: the same IEEE operations, with no
// fused multiply-add (the build does not contract expressions, and AVX2 alone
// does not enable FMA).
//
// Not under the sanitizers: the loader runs the clones' resolvers before a
// sanitizer's runtime is ready, and their instrumented code would crash.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ZQPSD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQPSD_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(ZQPSD_SANITIZED)
// Only on functions of internal linkage: the dispatching symbol of one that
// is not would be exported from the library whatever its visibility.
#define ZQPSD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// Loops inside a cloned function are inlined into each clone.
#define ZQPSD_VECTOR_LOOP __attribute__((always_inline)) inline
#else
#define ZQPSD_VECTOR_CLONES
#define ZQPSD_VECTOR_LOOP inline
#endif
