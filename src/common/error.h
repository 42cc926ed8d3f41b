// The library's one failure type. Every fault of a document, a call or the
// environment is raised as a CZqError carrying the status code the host gets;
// the exported functions turn it into their result (interface/guard.h).
#pragma once

#include <cstdint>

namespace zq {

class CZqError {
public:
    explicit constexpr CZqError(std::int32_t code) : code_(code) {}
    constexpr std::int32_t Code() const { return code_; }

private:
    std::int32_t code_;
};

[[noreturn]] inline void Fail(std::int32_t code)
{
    throw CZqError(code);
}

// A broken assumption of the library's own code, never a fault of the input.
// Builds for fuzzing and the sanitizers (ZQPSD_ABORT_ON_INTERNAL_ERROR) abort
// here so that the fault is seen; release builds give the host
// ZQPSD_ERR_INTERNAL. InternalError raises it, InternalErrorStatus returns it.
[[noreturn]] void InternalError(const char* what);
std::int32_t InternalErrorStatus(const char* what) noexcept;

}  // namespace zq
