// The library's one failure type. Every fault of a document, a call or the
// environment is raised as a CZqError carrying the status code the host gets
// and, where the raiser knows it, a reason in words (what was found and
// where); the exported functions turn it into their result
// (interface/guard.h) and keep the reason for the document API's
// zqpsd_last_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zq {

class CZqError {
public:
    static constexpr std::size_t kReasonCapacity = 200;

    explicit constexpr CZqError(std::int32_t code) : code_(code) {}
    // The reason is formatted as by printf and cut to kReasonCapacity - 1
    // bytes.
    CZqError(std::int32_t code, const char* format, ...)
#if defined(__MINGW32__)
        // MinGW's C++ library formats with its own C99 printf (%zu, %lld),
        // not the system's, and names that format so.
        __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)))
#elif defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    constexpr std::int32_t Code() const
    {
        return code_;
    }
    // Empty when the raiser gave none.
    const char* Reason() const
    {
        return reason_;
    }
    bool HasReason() const
    {
        return reason_[0] != '\0';
    }

    // The same failure with "context: " before its reason (or the status's
    // own text when it has none).
    CZqError In(const char* context) const;

private:
    std::int32_t code_;
    char reason_[kReasonCapacity] = {};
};

[[noreturn]] inline void Fail(std::int32_t code)
{
    throw CZqError(code);
}

#define ZQ_FAIL(code, ...) throw ::zq::CZqError((code), __VA_ARGS__)

// A broken assumption of the library's own code, never a fault of the input.
// Builds for fuzzing and the sanitizers (ZQPSD_ABORT_ON_INTERNAL_ERROR) abort
// here so that the fault is seen; release builds give the host
// ZQPSD_ERR_INTERNAL. InternalError raises it, InternalErrorStatus returns it.
[[noreturn]] void InternalError(const char* what);
std::int32_t InternalErrorStatus(const char* what) noexcept;

}  // namespace zq
