/*
 * Formats a failure's reason into the fixed buffer inside the error, and can put a context before
 * an existing one. Broken internal assumptions go through InternalErrorStatus, which aborts or
 * returns the code that InternalError throws.
 */
#include "common/error.h"

#include "zqpsd_status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zq {

CZqError::CZqError(std::int32_t code, const char* format, ...) : code_(code)
{
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(reason_, sizeof reason_, format, args);
    va_end(args);
}

CZqError CZqError::In(const char* context) const
{
    // Cut to fit: the reason is for people, its end matters least.
    CZqError error(code_);
    const char* parts[3] = {context, ": ", HasReason() ? reason_ : ZqPsd_StatusText(code_)};
    std::size_t at = 0;
    for (const char* part : parts) {
        // The 1 taken off keeps room for the terminator: with 190 of 200 bytes used, at most 9
        // more are copied, and once full, later parts add 0.
        const std::size_t length = std::min(std::strlen(part), sizeof error.reason_ - 1 - at);
        std::memcpy(error.reason_ + at, part, length);
        at += length;
    }
    error.reason_[at] = '\0';
    return error;
}

std::int32_t InternalErrorStatus(const char* what) noexcept
{
#ifdef ZQPSD_ABORT_ON_INTERNAL_ERROR
    std::fprintf(stderr, "zqpsd: internal error: %s\n", what);
    std::abort();
#else
    (void)what;
    return ZQPSD_ERR_INTERNAL;
#endif
}

void InternalError(const char* what)
{
    throw CZqError(InternalErrorStatus(what));
}

}  // namespace zq
