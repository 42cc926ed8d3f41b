#include "common/error.h"

#include "zqpsd.h"

#include <cstdio>
#include <cstdlib>

namespace zq {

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
