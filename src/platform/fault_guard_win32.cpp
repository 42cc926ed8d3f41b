#include "platform/fault_guard.h"

namespace zq::platform {

// Windows refuses to cut a file that has a mapped view, and the reader's
// share mode keeps writers out, so the pages of a view never vanish.
bool GuardMappedReads(const std::uint8_t*, std::size_t, void (*work)(void*), void* context)
{
    work(context);
    return true;
}

}  // namespace zq::platform
