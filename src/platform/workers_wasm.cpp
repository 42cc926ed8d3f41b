#include "platform/workers.h"

namespace zq::platform {

// A module built without threads runs every task of a job on the caller's
// thread, one after the other.
void RunOnWorkers(std::size_t count, void (*task)(void*, std::size_t), void* context)
{
    for (std::size_t index = 0; index < count; ++index) task(context, index);
}

}  // namespace zq::platform
