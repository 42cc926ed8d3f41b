// A broken promise of the library, reported to the fuzzer as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zqfuzz {

[[noreturn]] inline void Fail(const char* what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "zqpsd fuzz check failed: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

}  // namespace zqfuzz
