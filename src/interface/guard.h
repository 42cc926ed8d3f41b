// The one place where failures become status codes. Every exported function
// runs its work through Guard, so that nothing is ever thrown across the
// interface: a CZqError gives its code, running out of memory gives 315, and
// anything else is an internal error of the library.
#pragma once

#include "common/error.h"
#include "zqpsd.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace zq {

template <typename Work>
std::int32_t Guard(Work&& work) noexcept
{
    try {
        return work();
    } catch (const CZqError& e) {
        return e.Code();
    } catch (const std::bad_alloc&) {
        return ZQPSD_ERR_NO_MEMORY;
    } catch (const std::length_error&) {
        // A buffer larger than any allocation can be.
        return ZQPSD_ERR_NO_MEMORY;
    } catch (const std::exception& e) {
        return InternalErrorStatus(e.what());
    } catch (...) {
        return InternalErrorStatus("unknown exception");
    }
}

// The legacy exports' table has no status for a process out of files: for
// them it is a file that cannot be opened.
inline std::int32_t LegacyOpenStatus(std::int32_t status)
{
    return status == ZQPSD_ERR_TOO_MANY_FILES ? ZQPSD_ERR_FILE : status;
}

}  // namespace zq
