#include "platform/fault_guard.h"

namespace zq::platform {

// A WebAssembly module reads documents from its own linear memory, where
// every access inside the memory succeeds and one outside it traps the
// whole call: no read can land on a page that vanished, so there is nothing
// to guard.
bool GuardMappedReads(const std::uint8_t*, std::size_t, void (*work)(void*), void* context)
{
    work(context);
    return true;
}

}  // namespace zq::platform
