#include "interface/guard.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

struct Failure {
    std::int32_t status = ZQPSD_OK;
    char reason[CZqError::kReasonCapacity] = {};
};
#if defined(__wasm__) && !defined(__wasm_atomics__)
// A WebAssembly module without threads runs on one thread, and its linker
// has no thread-local storage beside bulk memory without atomics.
Failure t_failure;
#else
thread_local Failure t_failure;
#endif

}  // namespace

void KeepFailure(std::int32_t status, const char* reason) noexcept
{
    t_failure.status = status;
    // Without a reason of its own, the status's text says what there is.
    const char* text = reason != nullptr && *reason != '\0' ? reason : ZqPsd_StatusText(status);
    std::strncpy(t_failure.reason, text, sizeof t_failure.reason - 1);
    t_failure.reason[sizeof t_failure.reason - 1] = '\0';
}

std::int32_t LastFailure(char* text, std::size_t capacity) noexcept
{
    if (text != nullptr && capacity > 0) {
        const std::size_t length = std::min(std::strlen(t_failure.reason), capacity - 1);
        std::memcpy(text, t_failure.reason, length);
        text[length] = '\0';
    }
    return t_failure.status;
}

}  // namespace zq
