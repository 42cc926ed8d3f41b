// The one place where failures become status codes. Every exported function
// runs its work through Guard, so that nothing is ever thrown across the
// interface: a CZqError gives its code, running out of memory gives 315, and
// anything else is an internal error of the library. The reason of each
// failure raised is kept for this thread (zqpsd_last_error); the document
// API raises every failure it reports.
#pragma once

#include "common/error.h"
#include "zqpsd_status.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace zq {

// Keeps the status and reason of this thread's last failure.
void KeepFailure(std::int32_t status, const char* reason) noexcept;
// Copies this thread's last reason into text (capacity bytes, cut to fit,
// zero-terminated); returns its status, 0 when nothing has failed.
std::int32_t LastFailure(char* text, std::size_t capacity) noexcept;

template <typename Work>
std::int32_t Guard(Work&& work) noexcept
{
    try {
        return work();
    } catch (const CZqError& e) {
        KeepFailure(e.Code(), e.Reason());
        return e.Code();
    } catch (const std::bad_alloc&) {
        KeepFailure(ZQPSD_ERR_NO_MEMORY, "");
        return ZQPSD_ERR_NO_MEMORY;
    } catch (const std::length_error&) {
        // A buffer larger than any allocation can be.
        KeepFailure(ZQPSD_ERR_NO_MEMORY, "");
        return ZQPSD_ERR_NO_MEMORY;
    } catch (const std::exception& e) {
        const std::int32_t status = InternalErrorStatus(e.what());
        KeepFailure(status, e.what());
        return status;
    } catch (...) {
        const std::int32_t status = InternalErrorStatus("unknown exception");
        KeepFailure(status, "");
        return status;
    }
}

// The legacy exports' table has no status for a process out of files: for
// them it is a file that cannot be opened.
inline std::int32_t LegacyOpenStatus(std::int32_t status)
{
    return status == ZQPSD_ERR_TOO_MANY_FILES ? ZQPSD_ERR_FILE : status;
}

}  // namespace zq
