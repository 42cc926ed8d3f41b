// Scheduling and progress notification: Sleep(0) and PostMessageA on
// Windows, sched_yield and a non-blocking record on a descriptor elsewhere.
#pragma once

#include "platform/file.h"

#include <cstdint>

#ifdef _WIN32
// winnt.h defines YieldProcessor as the pause instruction; take the name back
// for the function below in every file that sees both.
#include <windows.h>
#undef YieldProcessor
#endif

namespace zq::platform {

// Gives up the rest of the time slice.
void YieldProcessor();

// Posts one progress message without waiting for the receiver. target is a
// window handle on Windows and a file descriptor elsewhere; a message that
// cannot be delivered at once is dropped, and so is one whose descriptor is
// the document being written (output), which it would corrupt.
void PostProgress(std::uint32_t target, std::uint32_t message, std::uint32_t wParam,
                  std::int32_t lParam, FileHandle output);

}  // namespace zq::platform
