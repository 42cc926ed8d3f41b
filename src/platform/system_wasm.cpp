#include "platform/system.h"

namespace zq::platform {

// The module runs on the host's thread (or a worker of its own) to the end
// of each call: there is nobody to give the time slice to.
void YieldProcessor() {}

// There are no windows or descriptors to post to: the JavaScript host waits
// for the call instead.
void PostProgress(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, FileHandle) {}

}  // namespace zq::platform
